// The trash list: growth, distinct pointers freed once, FreeTrashItem; the destroyers.
#include "spice/shared/log/spicelog.h"

#include "foundation/miscutil.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/reader/card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override { FreeTrash(); }
    void TearDown() override { FreeTrash(); }
};

TEST_F(TrashTest, GrowsFrom64ByDoublingKeepingAFreeSlot) {
    EXPECT_EQ(AddTrash(nullptr), nullptr);
    EXPECT_EQ(MaxTrashSize, 0) << "a null pointer is not registered";
    void* first = tmalloc(8);
    EXPECT_EQ(AddTrash(first), first);
    EXPECT_EQ(MaxTrashSize, 64);
    for (int i = 2; i <= 63; i++) AddTrash(tmalloc(8));
    EXPECT_EQ(Ntrash, 63);
    EXPECT_EQ(MaxTrashSize, 64);
    AddTrash(tmalloc(8));
    EXPECT_EQ(Ntrash, 64);
    EXPECT_EQ(MaxTrashSize, 128);
    EXPECT_EQ(Trash[0], first);
}

TEST_F(TrashTest, APointerRegisteredSeveralTimesIsFreedOnce) {
    // A second free of one block would abort (the allocator's double-free check, or the
    // address sanitizer).
    void* a = tmalloc(16);
    void* b = tmalloc(16);
    void* c = tmalloc(16);
    AddTrash(a, b, a);
    AddTrash(c, a);
    AddTrash(b);
    EXPECT_EQ(Ntrash, 6);
    FreeTrash();
    EXPECT_EQ(Ntrash, 0);
    EXPECT_EQ(MaxTrashSize, 0);
    EXPECT_EQ(Trash, nullptr);
    FreeTrash();  // an empty list is fine
}

TEST_F(TrashTest, ManyPointersRegisteredInAnyOrderAreFreedOnce) {
    // Enough pointers for the sort by address to take its large-list path; some registered
    // two or three times, far apart.
    std::vector<void*> blocks;
    for (int i = 0; i < 5000; i++) blocks.push_back(tmalloc(size_t(8 + 8 * (i % 5))));
    for (int round = 0; round < 3; round++)
        for (size_t i = 0; i < blocks.size(); i++)
            if (int(i % 3) >= round) AddTrash(blocks[(i * 7919 + size_t(round) * 13) % blocks.size()]);
    FreeTrash();
    EXPECT_EQ(Ntrash, 0);
}

// Names moved into the name store: each keeps its text at a stable address until FreeTrash,
// however many follow it (more than a block holds, and one longer than a block's quarter);
// registering or taking one out neither lists nor frees it (a free of a pointer inside a
// block would abort), while the pointers around them are handled as before.
TEST_F(TrashTest, StoredNamesLiveUntilFreeTrashAndAreNeverFreedOnTheirOwn) {
    std::vector<std::pair<char*, std::string>> stored;
    for (int i = 0; i < 40000; i++) {
        std::string text = "n" + std::to_string(i * 7919);
        if (i == 20000) text.assign(100000, 'x');
        stored.emplace_back(AddTrashName(copy(text.c_str())), text);
    }
    EXPECT_EQ(AddTrashName(nullptr), nullptr);
    EXPECT_EQ(Ntrash, 0) << "a stored name takes no entry of the list";
    void* block = tmalloc(16);
    AddTrash(stored[5].first, block, stored[20000].first);
    EXPECT_EQ(Ntrash, 1);
    EXPECT_EQ(Trash[0], block);
    FreeTrashItem(stored[39999].first);
    FreeTrashItem(stored[20000].first);
    EXPECT_EQ(Ntrash, 1);
    for (const auto& [at, text] : stored) ASSERT_EQ(std::string(at), text);
    // Apart, and packed: the short names take far less than an allocation each would.
    EXPECT_NE(stored[0].first, stored[1].first);
    EXPECT_EQ(stored[1].first, stored[0].first + stored[0].second.size() + 1);
    FreeTrash();
    EXPECT_EQ(Ntrash, 0);
    // The store starts afresh after FreeTrash.
    char* again = AddTrashName(copy("again"));
    EXPECT_STREQ(again, "again");
}

TEST_F(TrashTest, FreeTrashItemTakesOutEveryOccurrenceAndKeepsTheOrder) {
    void* a = tmalloc(16);
    void* b = tmalloc(16);
    void* c = tmalloc(16);
    AddTrash(a, b, a);
    AddTrash(c, b);
    FreeTrashItem(b);  // frees b once
    ASSERT_EQ(Ntrash, 3);
    EXPECT_EQ(Trash[0], a);
    EXPECT_EQ(Trash[1], a);
    EXPECT_EQ(Trash[2], c);

    // A pointer that is not in the list is left alone: it stays usable.
    char* outside = static_cast<char*>(tmalloc(16));
    FreeTrashItem(outside);
    outside[0] = 'x';
    EXPECT_EQ(Ntrash, 3);
    free(outside);
    FreeTrashItem(nullptr);
    EXPECT_EQ(Ntrash, 3);
}

TEST(Destroyers, FreeWholeChains) {
    // Meaningful under the leak checker: every text, error text, name and value goes.
    sCard* deck = nullptr;
    for (int i = 0; i < 3; i++) {
        sCard* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        card->line = copy("r1 a b 1k");
        card->error = i == 1 ? copy("bad value") : nullptr;
        card->nextcard = deck;
        deck = card;
    }
    DestroyDeck(deck);
    DestroyDeck(nullptr);

    auto make = [](uint8_t type, const char* name) {
        variable* v = static_cast<variable*>(tmalloc(sizeof(variable)));
        v->va_type = type;
        v->va_name = copy(name);
        return v;
    };
    variable* element = make(CP_STRING, "e");
    element->va_string = copy("text");
    variable* list = make(CP_LIST, "l");
    list->va_vlist = element;
    variable* real = make(CP_REAL, "r");
    real->va_real = 1.5;
    real->va_next = list;
    DestroyVars(real);
    DestroyVars(nullptr);
}

}  // namespace
