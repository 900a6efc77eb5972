// Helpers of the application-core tests: a temporary folder, an environment variable set for
// one test, file reading and writing, and waiting with a bound while the main-thread calls are
// drained by hand.
#pragma once

#include "foundation/mainthread.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace apptest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/corvena-appXXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            // Folders a test made read-only are made writable again so that they can go.
            for (auto it = fs::recursive_directory_iterator(path_, ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored))
                if (!it->is_symlink(ignored))
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                                    ignored);
            fs::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Drains the main-thread calls until the condition holds or the timeout passes; the result is
// the condition's last value.
inline bool DrainUntil(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DrainMainThreadCalls();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        WaitForMainThreadCall(std::chrono::milliseconds(5));
    }
}

}  // namespace apptest
