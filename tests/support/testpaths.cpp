#include "testpaths.h"

#include <cstdlib>
#include <string>

namespace testpaths {

// The build folder's values, written when it is configured (testpaths_values.cpp in the build
// folder).
extern const char kConfiguredFixtures[];
extern const char kConfiguredSourceDir[];
extern const char kConfiguredBinaryDir[];
extern const char kConfiguredExe[];

namespace {

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

const char* Fixtures() {
    static const std::string path = FromEnvironment("CORVENA_FIXTURES", kConfiguredFixtures);
    return path.c_str();
}

const char* SourceDir() { return kConfiguredSourceDir; }
const char* BinaryDir() { return kConfiguredBinaryDir; }
const char* Exe() { return kConfiguredExe; }

namespace {

// The environment is read before main, so that a child of fork() that asks for a path only
// reads memory (no lock, no allocation).
[[maybe_unused]] const bool kReadAtStart = (Fixtures(), true);

}  // namespace

}  // namespace testpaths
