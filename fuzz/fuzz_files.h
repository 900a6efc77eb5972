// A private folder for the files a fuzz target hands to the code under test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The folder, made once per process under /tmp (removed at exit).
inline const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/corvena-fuzzXXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return removeAtExit;
    }();
    return folder;
}

// Writes the bytes to name in the folder; returns the path.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fuzz
