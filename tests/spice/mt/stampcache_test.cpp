// A stamp cache that cannot be allocated ends the run on the out-of-memory path, with its
// message and exit status.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/mt.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace SPICE_NS;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Limits the address space to what the process holds now and a little more.
void LeaveLittleRoom() {
    long pages = 0, page = sysconf(_SC_PAGESIZE);
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(page) + (rlim_t(4) << 20);
    setrlimit(RLIMIT_AS, &limit);
}

TEST(StampCacheDeathTest, AFailedAllocationTakesTheOutOfMemoryPath) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators report failures themselves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StampCacheSize = kMaxStampCacheSize;
            LeaveLittleRoom();
            CreateThreadState(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255),
        "Unable to allocate " + std::to_string(size_t(kMaxStampCacheSize) * sizeof(sQZstamp)) +
            " byes\\.");
}

}  // namespace
