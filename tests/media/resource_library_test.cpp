// Registering, replacing, finding and releasing the library's typed entries.

#include "media/resource_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wav_fixture.h"

namespace {

// Fills a resource library backed by a small memory pool, then checks it from two sides: what a
// lookup by name returns, and how many pool blocks are still out. Sounds go in as WAV bytes built
// in memory, while the other types are added as ready-made entries whose payload says how it is to
// be released. The pool must exist before the library is initialised with it. Comparing the pool's
// live count before and after a call is what exposes a leaked or wrongly freed block.
struct LibraryTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 16);
    MemoryPool pool;
    ResourceLibrary library;
    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        library.init(&pool);
    }
    static std::vector<uint8_t> wav(size_t samples) {
        return makeWav(WavFormat{}, {dataChunk(std::vector<int16_t>(samples, 3))});
    }
};

TEST_F(LibraryTest, AddingANameTwiceKeepsTheSecondSound) {
    std::vector<uint8_t> first = wav(10), second = wav(20);
    ASSERT_TRUE(library.addSound("fire", first.data(), wavSize(first)));
    // Taken with one sound stored; an equal count after the second add shows that the first
    // sound's memory went back to the pool.
    uint32_t liveWithOne = pool.liveCount;
    ASSERT_TRUE(library.addSound("fire", second.data(), wavSize(second)));
    EXPECT_EQ(library.entries.count, 1);
    EXPECT_EQ(library.index.count, 1);
    EXPECT_EQ(pool.liveCount, liveWithOne);
    ResourceEntry* entry = library.find("fire");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, ResourceSound);
    // 20 samples of 2 bytes, so the second sound is the one found.
    EXPECT_EQ(entry->payload.sound.size, 40);
    EXPECT_EQ(library.find("explosion"), nullptr);
    EXPECT_EQ(library.find(nullptr), nullptr);
}

TEST_F(LibraryTest, RefusedSoundLeavesTheNameAbsent) {
    std::vector<uint8_t> good = wav(10);
    std::vector<uint8_t> bad = good;
    bad[34] = 8;  // 8-bit samples
    ASSERT_TRUE(library.addSound("fire", good.data(), wavSize(good)));
    // The old sound is given up even though its replacement is refused, so a failed add leaves
    // neither of them under the name.
    EXPECT_FALSE(library.addSound("fire", bad.data(), wavSize(bad)));
    EXPECT_EQ(library.find("fire"), nullptr);
    EXPECT_EQ(library.entries.count, 0);
    EXPECT_EQ(pool.liveCount, 0u);
    EXPECT_FALSE(library.addSound("fire", nullptr, 100));
    EXPECT_FALSE(library.addSound(nullptr, good.data(), wavSize(good)));
}

TEST_F(LibraryTest, FullPoolRegistersNothing) {
    // 40000 samples need 80000 bytes, and the pool's region has 65536.
    std::vector<uint8_t> big = wav(40000);  // more samples than the pool holds
    EXPECT_FALSE(library.addSound("big", big.data(), wavSize(big)));
    EXPECT_EQ(library.find("big"), nullptr);
    EXPECT_EQ(pool.liveCount, 0u);
    EXPECT_TRUE(pool.consistent());
}

TEST_F(LibraryTest, LongNamesAreCutTo63Bytes) {
    std::vector<uint8_t> sound = wav(4);
    std::string name(70, 'n');
    ASSERT_TRUE(library.addSound(name.c_str(), sound.data(), wavSize(sound)));
    EXPECT_NE(library.find(name.substr(0, 63).c_str()), nullptr);
    // The cut name also works as the key for removal, which returns the sound's memory.
    library.remove(name.substr(0, 63).c_str());
    EXPECT_EQ(pool.liveCount, 0u);
}

int machineReleases = 0;
void releaseMachine(void* machine) {
    ++machineReleases;
    *static_cast<int*>(machine) = 0;
}

TEST_F(LibraryTest, RemoveReleasesEveryTypeByItsRule) {
    int machine = 1;
    machineReleases = 0;
    uint8_t foreign[16];
    struct Case {
        const char* name;
        ResourceEntry entry;
    };
    // Entries are copied into this list and again into the library, but the blocks they point to
    // are not duplicated, so one remove per name has to return each owned block once.
    std::vector<Case> cases;

    ResourceEntry arrays;
    arrays.type = ResourceArrays;
    arrays.payload.arrays.pool = &pool;
    arrays.payload.arrays.arrays[0] = pool.allocate(8);
    // Index 1 is left unfilled, so the release has to get past a gap to reach this block.
    arrays.payload.arrays.arrays[2] = pool.allocate(24);
    cases.push_back({"arrays", arrays});

    ResourceEntry vm;
    vm.type = ResourceMachine;
    vm.payload.machine = MachinePayload{&machine, releaseMachine};
    cases.push_back({"machine", vm});

    ResourceEntry surface;
    surface.type = ResourceSurface;
    ASSERT_TRUE(surface.payload.surface.create(&pool, 4, 4));
    cases.push_back({"surface", surface});

    ResourceEntry block;
    block.type = ResourceBlock;
    block.payload.block = BlockPayload{pool.allocate(100), 100, &pool};
    cases.push_back({"block", block});

    ResourceEntry owned;
    owned.type = ResourceOwnedBlock;
    // The last field marks ownership: with 1 remove frees the block, with 0 it leaves it alone.
    owned.payload.ownedBlock = OwnedBlockPayload{pool.allocate(30), 30, &pool, 1};
    cases.push_back({"owned", owned});

    ResourceEntry borrowed;
    borrowed.type = ResourceOwnedBlock;
    // This array lies outside the pool, so it must not be handed to the pool's free.
    borrowed.payload.ownedBlock = OwnedBlockPayload{foreign, 16, &pool, 0};
    cases.push_back({"borrowed", borrowed});

    // Borrowed, yet from the pool itself: were the ownership flag ignored, the live count at the
    // end would be 0 instead of 1.
    void* kept = pool.allocate(12);
    ResourceEntry borrowedFromPool;
    borrowedFromPool.type = ResourceOwnedBlock;
    borrowedFromPool.payload.ownedBlock = OwnedBlockPayload{kept, 12, &pool, 0};
    cases.push_back({"borrowed from the pool", borrowedFromPool});

    for (const Case& c : cases) ASSERT_TRUE(library.add(c.name, c.entry)) << c.name;
    std::vector<uint8_t> sound = wav(8);
    ASSERT_TRUE(library.addSound("sound", sound.data(), wavSize(sound)));

    // An unknown name changes nothing: the seven cases and the sound still make 8 entries.
    library.remove("absent");
    EXPECT_EQ(library.entries.count, static_cast<int32_t>(cases.size()) + 1);
    for (const Case& c : cases) {
        library.remove(c.name);
        EXPECT_EQ(library.find(c.name), nullptr) << c.name;
    }
    library.remove("sound");
    EXPECT_EQ(machineReleases, 1);
    EXPECT_EQ(machine, 0);
    EXPECT_EQ(library.entries.count, 0);
    EXPECT_EQ(library.index.count, 0);
    EXPECT_EQ(pool.liveCount, 1u);  // only the borrowed pool block is still out
    // The test still owns this block and returns it itself, after which the pool must be empty.
    pool.free(kept);
    EXPECT_EQ(pool.liveCount, 0u);
    EXPECT_TRUE(pool.consistent());
}

}  // namespace
