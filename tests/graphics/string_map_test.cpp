// StringMap: ordering, refusal of present keys, the 63-byte key limit, and that the red-black
// rules survive long random insert and remove runs.

#include "graphics/string_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Exercises an ordered map from strings to pointers whose nodes are taken from a memory pool.
// SetUp builds the pool over a 4 MiB buffer before handing it to the map, and keys() walks from
// the first node to null so that a whole ordering can be compared at once. The values array just
// supplies distinct addresses: the tests compare pointers and don't read the integers. A refused
// insert must leave count and the stored pointer as they were, which is why return values are
// checked together with later lookups.
struct StringMapTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(4 << 20);
    MemoryPool pool;
    StringMap map;
    int values[8] = {};

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        map.init(&pool);
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (StringMapNode* n = map.first(); n != nullptr; n = StringMap::next(n)) {
            out.push_back(n->key);
        }
        return out;
    }
};

TEST_F(StringMapTest, InsertFindAndRefuseAPresentKey) {
    EXPECT_EQ(map.find("fire"), nullptr);
    EXPECT_TRUE(map.insert("fire", &values[0]));
    EXPECT_TRUE(map.insert("explosion", &values[1]));
    EXPECT_FALSE(map.insert("fire", &values[2]));
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(map.find("fire"), &values[0]);
    EXPECT_EQ(map.find("explosion"), &values[1]);
    // A prefix of a stored key is a different key, so the comparison must not stop at the end of
    // the shorter string.
    EXPECT_EQ(map.find("fir"), nullptr);
    EXPECT_EQ(map.find(nullptr), nullptr);
    EXPECT_FALSE(map.insert(nullptr, &values[3]));
    EXPECT_TRUE(map.consistent());
}

TEST_F(StringMapTest, KeysCompareAsUnsignedBytesWithPrefixesFirst) {
    // With signed bytes 0xFF would sort before "B", and "a\x80" would come ahead of "ab".
    const char* inserted[] = {"b", "ab", "a", "\xff", "B", "abc", "", "a\x80"};
    for (const char* k : inserted) ASSERT_TRUE(map.insert(k, &values[0])) << k;
    std::vector<std::string> expected = {"", "B", "a", "ab", "abc", "a\x80", "b", "\xff"};
    EXPECT_EQ(keys(), expected);
}

TEST_F(StringMapTest, LongKeysAreCutTo63Bytes) {
    std::string longKey(70, 'k');
    longKey[65] = 'x';  // beyond the limit: ignored
    ASSERT_TRUE(map.insert(longKey.c_str(), &values[0]));
    EXPECT_EQ(std::string(map.first()->key), std::string(63, 'k'));
    EXPECT_EQ(map.find(std::string(63, 'k').c_str()), &values[0]);
    EXPECT_EQ(map.find(std::string(80, 'k').c_str()), &values[0]);
    EXPECT_EQ(map.find(std::string(62, 'k').c_str()), nullptr);
    // 64 bytes are cut to the same 63 that are already stored, so this counts as a present key.
    EXPECT_FALSE(map.insert(std::string(64, 'k').c_str(), &values[1]));
}

TEST_F(StringMapTest, RandomRunsKeepTheTreeValid) {
    // The fixed seed repeats the same run each time, and 300 possible keys over 4000 steps make
    // repeated keys common.
    std::mt19937 random(7);
    std::map<std::string, int*> model;
    for (int step = 0; step < 4000; ++step) {
        std::string key = "k" + std::to_string(random() % 300);
        if (random() % 3 != 0) {
            bool fresh = model.find(key) == model.end();
            ASSERT_EQ(map.insert(key.c_str(), &values[step % 8]), fresh);
            // A refused insert must keep the earlier pointer, so the model changes just when the
            // key is new.
            if (fresh) model[key] = &values[step % 8];
        } else {
            ASSERT_EQ(map.erase(key.c_str()), model.erase(key) == 1);
        }
        if (step % 50 == 0) {
            ASSERT_TRUE(map.consistent()) << "step " << step;
        }
    }
    ASSERT_TRUE(map.consistent());
    ASSERT_EQ(map.count, static_cast<int32_t>(model.size()));
    std::vector<std::string> expected;
    for (auto& [k, v] : model) {
        expected.push_back(k);
        EXPECT_EQ(map.find(k.c_str()), v);
    }
    EXPECT_EQ(keys(), expected);
}

TEST_F(StringMapTest, RemoveUnlinksTheGivenNode) {
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(map.insert(std::to_string(i).c_str(), &values[1]));
    // A node with two children: its neighbour takes its place, the node itself is unlinked.
    StringMapNode* node = map.root;
    ASSERT_NE(node->smaller, nullptr);
    ASSERT_NE(node->greater, nullptr);
    std::string key = node->key;
    map.remove(node);
    EXPECT_EQ(map.findNode(key.c_str()), nullptr);
    EXPECT_NE(map.root, node);
    EXPECT_EQ(map.count, 39);
    EXPECT_TRUE(map.consistent());
    // After remove() the node's memory is the caller's to give back.
    pool.free(node);
}

TEST_F(StringMapTest, ClearAndEraseGiveEveryNodeBack) {
    // The baseline is taken after init(). Of the 100 nodes added, erase() returns 50 and clear()
    // the other 50.
    uint32_t live = pool.liveCount;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(map.insert(std::to_string(i).c_str(), nullptr));
    for (int i = 0; i < 100; i += 2) ASSERT_TRUE(map.erase(std::to_string(i).c_str()));
    EXPECT_FALSE(map.erase("0"));
    map.clear();
    EXPECT_EQ(map.count, 0);
    EXPECT_EQ(map.root, nullptr);
    EXPECT_EQ(pool.liveCount, live);
    EXPECT_TRUE(map.insert("again", nullptr));
}

TEST_F(StringMapTest, InsertFailsCleanlyWhenThePoolIsExhausted) {
    std::vector<uint8_t> small(2048);
    MemoryPool tiny;
    tiny.create(small.data(), static_cast<uint32_t>(small.size()));
    StringMap limited;
    limited.init(&tiny);
    // Serves as both the success count and the next key: if three fit, "0" to "2" are stored and
    // "3" is refused.
    int inserted = 0;
    while (limited.insert(std::to_string(inserted).c_str(), nullptr)) ++inserted;
    EXPECT_GT(inserted, 0);
    EXPECT_EQ(limited.count, inserted);
    EXPECT_TRUE(limited.consistent());
    EXPECT_EQ(limited.find(std::to_string(inserted).c_str()), nullptr);
}

}  // namespace
