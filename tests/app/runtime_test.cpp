// The batch program carries its own C++ runtime (outside the sanitizer builds): a library it
// loads that brings the shared one would give the process two runtimes, each with its own
// exceptions, streams and allocator state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testpaths.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SHARED_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SHARED_RUNTIME 1
#endif
#endif
#ifdef SHARED_RUNTIME
constexpr bool kSharedRuntime = true;
#else
constexpr bool kSharedRuntime = false;
#endif

// The libraries the loader maps for the program, one per line, as the loader lists them.
std::string LoadedLibraries(const char* program) {
    std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + program + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(Runtime, TheBatchProgramLoadsNoSecondCppRuntime) {
    if (kSharedRuntime) GTEST_SKIP() << "the sanitizer builds link the shared runtime";
    const std::string libraries = LoadedLibraries(testpaths::Exe());
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libstdc++"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libgcc_s"), std::string::npos) << libraries;
}

}  // namespace
