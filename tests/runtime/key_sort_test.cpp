/*
 * Tests a sort of records by float key, largest first, over a range given by its first and last
 * index. One helper turns a list of keys into records that remember their starting position, and
 * another reads the keys back after sorting. Small tables cover the edge shapes, and larger inputs
 * are compared with the standard sort.
 */
#include "runtime/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<KeySortRecord> recordsOf(const std::vector<float>& keys) {
    std::vector<KeySortRecord> records;
    for (size_t i = 0; i < keys.size(); ++i) {
        KeySortRecord r;
        r.key = keys[i];
        // The starting position shows later whether a record moved as a whole or only its key did.
        r.index = static_cast<int32_t>(i);
        r.item = &records;
        records.push_back(r);
    }
    return records;
}

std::vector<float> keysOf(const std::vector<KeySortRecord>& records) {
    std::vector<float> keys;
    for (const KeySortRecord& r : records) keys.push_back(r.key);
    return keys;
}

TEST(KeySort, OrdersLargestFirst) {
    struct Case {
        std::vector<float> keys;
        std::vector<float> sorted;
    };
    const Case cases[] = {
        {{1, 3, 2}, {3, 2, 1}},
        {{}, {}},
        {{5}, {5}},
        {{2, 2, 2}, {2, 2, 2}},
        {{-1, 0.5f, -3, 7, 0}, {7, 0.5f, 0, -1, -3}},
        {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}},
        {{6, 5, 4, 3, 2, 1}, {6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<KeySortRecord> records = recordsOf(c.keys);
        // The last index is included, so an empty list gives the range 0 to -1, which must be left
        // alone.
        keySort(records.data(), 0, static_cast<int32_t>(records.size()) - 1);
        EXPECT_EQ(keysOf(records), c.sorted);
    }
}

TEST(KeySort, SortsOnlyTheRangeAndCarriesTheOtherValues) {
    std::vector<KeySortRecord> records = recordsOf({9, 1, 3, 2, 0});
    keySort(records.data(), 1, 3);
    EXPECT_EQ(keysOf(records), (std::vector<float>{9, 3, 2, 1, 0}));
    // The keys 3, 2 and 1 started at positions 2, 3 and 1, and those numbers must travel with
    // them.
    EXPECT_EQ(records[1].index, 2);
    EXPECT_EQ(records[2].index, 3);
    EXPECT_EQ(records[3].index, 1);
    for (const KeySortRecord& r : records) EXPECT_EQ(r.item, &records);
}

TEST(KeySort, MatchesTheStandardSortOnOrderedAndRandomInput) {
    std::mt19937 random(9);
    // Only 101 distinct values for 20000 keys, so long runs of equal keys are certain. Their order
    // among themselves is not checked, since only keys are compared.
    std::uniform_int_distribution<int> value(-50, 50);
    std::vector<float> keys(20000);
    for (float& k : keys) k = static_cast<float>(value(random));
    std::vector<float> ascending(3000);
    // Rising input is the exact reverse of the wanted order.
    for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<float>(i);
    for (const std::vector<float>& input : {keys, ascending}) {
        std::vector<KeySortRecord> records = recordsOf(input);
        keySort(records.data(), 0, static_cast<int32_t>(records.size()) - 1);
        std::vector<float> expected = input;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        ASSERT_EQ(keysOf(records), expected);
    }
}

}  // namespace
