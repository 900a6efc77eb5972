// Shared set-up of the schematic tests: the attribute table, the project's symbol library as
// the library root, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "schematic/attrdefs.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace schtest {

inline std::string FixtureDir() { return std::string(testpaths::Fixtures()) + "/schematic"; }
inline std::string LibraryDir() { return std::string(testpaths::Fixtures()) + "/../../lib/sym"; }

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs a writer into a temporary FILE and returns what it wrote.
template <typename F>
std::string Capture(F write) {
    FILE* f = std::tmpfile();
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/corvena_sch_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Attribute table and library root for every test of the binary.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        InitSchematicAttributes();
        SetSymbolLibraryRoot(std::filesystem::canonical(LibraryDir()).c_str());
    }
};

}  // namespace schtest
