// Runs the built corvena program as a user would: in a folder of the test's choosing, with
// the given arguments, capturing its standard error stream and exit status.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testpaths.h"

namespace e2e {

struct ProgramResult {
    int status = -1;     // exit status as the shell sees it (0..255); -1 when it did not exit
    std::string stderrText;
};

inline ProgramResult RunProgram(const std::filesystem::path& workDir,
                                const std::vector<std::string>& args) {
    ProgramResult result;
    std::filesystem::path errPath = workDir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        if (!err) _exit(127);
        std::vector<char*> argv;
        std::string exe = testpaths::Exe();
        argv.push_back(exe.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    std::ifstream in(errPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.stderrText = text.str();
    std::filesystem::remove(errPath);
    return result;
}

// A fresh folder under /tmp, removed with the object.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/corvena-e2eXXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last line of a text, without its line feed.
inline std::string LastLine(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    size_t cut = t.find_last_of('\n');
    return cut == std::string::npos ? t : t.substr(cut + 1);
}

// Runs `corvena -b name` in dir, its standard output dropped and its standard error in
// dir/.stderr: the exit status; a run that has not ended after the timeout is killed and
// reported as -2 (a signal gives -1). A file-size limit, when given, is the program's
// RLIMIT_FSIZE.
inline int RunBounded(const std::filesystem::path& dir, const std::string& name,
                      std::chrono::seconds timeout, rlim_t fileSizeLimit = RLIM_INFINITY) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (fileSizeLimit != RLIM_INFINITY) {
            const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (!freopen("/dev/null", "w", stdout) || !freopen(".stderr", "w", stderr)) _exit(127);
        const char* argv[] = {testpaths::Exe(), "-b", name.c_str(), nullptr};
        execv(testpaths::Exe(), const_cast<char* const*>(argv));
        _exit(127);
    }
    if (pid < 0) return -3;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int wstatus = 0;
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace e2e
