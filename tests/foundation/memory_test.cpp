#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#include "foundation/miscutil.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVENA_ASAN 1
// Let malloc report failure instead of aborting, so that OutOfMemory is reached.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#else
#define CORVENA_ASAN 0
#endif

namespace {

bool AllZero(const unsigned char* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i]) return false;
    return true;
}

TEST(Memory, ZeroSizesGiveNull) {
    EXPECT_EQ(tmalloc(0), nullptr);
    void* p = tmalloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(trealloc(p, 0), nullptr);  // frees p (checked by the sanitizer build)
    EXPECT_EQ(copy(nullptr), nullptr);
}

TEST(Memory, GrowingZeroesFromThePreviousSize) {
    auto* p = static_cast<unsigned char*>(tmalloc(40));
    EXPECT_TRUE(AllZero(p, 0, 40));
    memset(p, 0xAB, 40);
    p = static_cast<unsigned char*>(trealloc(p, 5000));
    EXPECT_TRUE(AllZero(p, 40, 5000));
    EXPECT_EQ(p[39], 0xAB);
    free(p);
}

TEST(Memory, ShrinkThenGrowDoesNotBringBackOldBytes) {
    // The allocator's slack after a shrink still holds the old bytes; growing must not hand
    // them back as "new" contents.
    auto* p = static_cast<unsigned char*>(tmalloc(100));
    memset(p, 0xFF, 100);
    p = static_cast<unsigned char*>(trealloc(p, 3));
    p = static_cast<unsigned char*>(trealloc(p, 100));
    EXPECT_EQ(p[2], 0xFF);
    EXPECT_TRUE(AllZero(p, 3, 100));
    free(p);
}

TEST(Memory, NullBlockIsAllocated) {
    auto* p = static_cast<unsigned char*>(trealloc(nullptr, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 0, 64));
    free(p);
}

TEST(MemoryDeathTest, ExhaustionEndsTheProgramWithTheMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No allocator can satisfy this: it fails at once, with or without sanitizers.
    EXPECT_EXIT(tmalloc(static_cast<size_t>(-1) / 2), testing::ExitedWithCode(255),
                "Unable to allocate 9223372036854775807 byes\\.");
    void* block = tmalloc(16);
    EXPECT_EXIT(trealloc(block, static_cast<size_t>(-1) / 4), testing::ExitedWithCode(255),
                "Unable to allocate 4611686018427387903 byes\\.");
    free(block);
}

TEST(MemoryDeathTest, ExhaustionUnderAnAddressSpaceLimit) {
    if (CORVENA_ASAN) GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto limited = [] {
        rlimit r{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &r);
        tmalloc(size_t(512) << 20);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(255), "Unable to allocate 536870912 byes\\.");
}

}  // namespace
