// The working folder a test found, entered again when the test ends. A run enters its
// netlist's folder, and a test removes its own folder as it ends: without this the next test
// of the same process would start in a folder that no longer exists.
#pragma once

#include <filesystem>
#include <system_error>

namespace testpaths {

class KeepWorkingFolder {
public:
    KeepWorkingFolder() : m_folder(std::filesystem::current_path()) {}
    ~KeepWorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(m_folder, ec);
    }
    KeepWorkingFolder(const KeepWorkingFolder&) = delete;
    KeepWorkingFolder& operator=(const KeepWorkingFolder&) = delete;

private:
    std::filesystem::path m_folder;
};

}  // namespace testpaths
