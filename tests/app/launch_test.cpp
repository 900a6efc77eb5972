// corvena without -b starts the windowed program; without a display it says so and exits 1,
// while a batch run needs no display at all.
#include "app/launch.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the program with the arguments and an environment without any display; the exit status
// and what it wrote on standard error.
int RunWithoutDisplay(const std::vector<std::string>& args, std::string* err) {
    std::string errFile = "/tmp/corvena-launch-" + std::to_string(getpid()) + ".err";
    std::vector<std::string> env = {"HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "/tmp"),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    std::vector<std::string> all = {testpaths::Exe()};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, testpaths::Exe(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(errFile);
    std::stringstream s;
    s << in.rdbuf();
    *err = s.str();
    unlink(errFile.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Launch, NoDisplayWithoutBatchSaysSoAndExits1) {
    std::string err;
    EXPECT_EQ(RunWithoutDisplay({}, &err), 1);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    // -b as the last argument asks for no batch run.
    EXPECT_EQ(RunWithoutDisplay({"-b"}, &err), 1);

    char pattern[] = "/tmp/corvena-launchXXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/d.cir") << "* d\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n";
    EXPECT_EQ(RunWithoutDisplay({"-b", dir + "/d.cir"}, &err), 0) << err;
    std::ifstream log(dir + "/d.log");
    EXPECT_TRUE(log.good());
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Launch, TheWindowedProgramOpensAFileFromTheCommandLine) {
    char pattern[] = "/tmp/corvena-launchXXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/d.cir") << "* d\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n";
    std::string command = "cd '" + dir + "' && HOME='" + dir + "' XDG_CONFIG_HOME='" + dir +
                          "/c' QT_QPA_PLATFORM=offscreen CORVENA_QUIT_AFTER_START=1 timeout 60 '" +
                          testpaths::Exe() + "' '" + dir + "/d.cir' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The windowed program made the user's folders as the batch program does.
    std::ifstream copied(dir + "/Documents/Corvena/examples/divider.cir");
    EXPECT_TRUE(copied.good());
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Launch, DisplayFromTheEnvironment) {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    EXPECT_FALSE(HaveDisplay());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(HaveDisplay());
    unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(WindowedProgramPath("/nowhere/bin/corvena"), "");
    EXPECT_NE(WindowedProgramPath(testpaths::Exe()), "");
}

}  // namespace

namespace {

TEST(Launch, TheMaintainerRunUpdatesTheModelLibraryAndQuits) {
    // A server that is not there: the update reports its failure and the program still ends.
    char pattern[] = "/tmp/corvena-launchXXXXXX";
    std::string dir = mkdtemp(pattern);
    std::system(("mkdir -p '" + dir + "/c/corvena'").c_str());
    std::ofstream(dir + "/c/corvena/corvena.ini")
        << "[General]\nModelUpdateServer=http://127.0.0.1:9\n";
    std::string command = "cd '" + dir + "' && HOME='" + dir + "' XDG_CONFIG_HOME='" + dir +
                          "/c' QT_QPA_PLATFORM=offscreen timeout 60 '" + testpaths::Exe() +
                          "' -AuthorRelease > '" + dir + "/out.txt' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir + "/out.txt");
    std::stringstream s;
    s << in.rdbuf();
    // The maintainer run prints the update's status lines.
    EXPECT_NE(s.str().find("Downloading http://127.0.0.1:9/"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("Error downloading release.log.gz"), std::string::npos) << s.str();
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
