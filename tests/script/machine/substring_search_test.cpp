// The two-way search against the plain quadratic search, on random texts over small alphabets
// (where periodic patterns and near misses are common) and on hand-picked periodic cases.

#include "script/machine/substring_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Reference answer for the comparison: a start beyond the end gives -1 even for an empty pattern,
// while a start equal to the text size still lets an empty pattern match there.
int32_t naiveFind(const std::string& text, const std::string& pattern, size_t from) {
    if (from > text.size()) return -1;
    size_t at = text.find(pattern, from);
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

int32_t twoWay(const std::string& text, const std::string& pattern, int32_t from) {
    BytePattern p;
    p.prepare(reinterpret_cast<const uint8_t*>(pattern.data()),
              static_cast<int32_t>(pattern.size()));
    return p.findIn(reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<int32_t>(text.size()), from);
}

TEST(SubstringSearch, AgreesWithThePlainSearch) {
    // The fixed seed repeats the same sequence of cases on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (int alphabet = 1; alphabet <= 4; ++alphabet) {
        for (int round = 0; round < 20000; ++round) {
            std::string text(random() % 40, 'a');
            // Lengths run from 0 to 7, so empty patterns and patterns longer than the text both
            // occur.
            std::string pattern(random() % 8, 'a');
            for (char& c : text) c = static_cast<char>('a' + random() % alphabet);
            for (char& c : pattern) c = static_cast<char>('a' + random() % alphabet);
            // Every third round cuts the pattern out of the text so that a match surely exists
            // somewhere. With 10 characters, at is 0 to 7 and the length 1 to 10 - at, so the cut
            // stays inside the text.
            if (round % 3 == 0 && text.size() > 4) {
                size_t at = random() % (text.size() - 2);
                pattern = text.substr(at, 1 + random() % (text.size() - at));
            }
            // Reaches size + 1, one position beyond the last valid start.
            int32_t from = static_cast<int32_t>(random() % (text.size() + 2));
            ASSERT_EQ(twoWay(text, pattern, from), naiveFind(text, pattern, size_t(from)))
                << "text " << text << " pattern " << pattern << " from " << from;
        }
    }
}

TEST(SubstringSearch, PeriodicAndEdgeCases) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t at;
    };
    const Case cases[] = {
        {"aaaaaaaab", "aaab", 5},
        {"abababababc", "ababc", 6},
        {"abcabcabd", "abcabd", 3},
        {"aaaa", "aaaaa", -1},
        {"", "", 0},
        {"abc", "", 0},
        {"xyzxyz", "zx", 2},
        {"banana", "nana", 2},
        {"aabaabaaab", "aabaaab", 3},
        {"\xff\x01\xff\x02", "\xff\x02", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(twoWay(c.text, c.pattern, 0), c.at) << c.text << " / " << c.pattern;
    }
    // The explicit length keeps the zero bytes, which would otherwise end the string at once. The
    // first run has only two zeros, so three in a row first occur at 3.
    std::string zeros("\0\0\1\0\0\0", 6);
    EXPECT_EQ(findBytes(reinterpret_cast<const uint8_t*>(zeros.data()), 6,
                        reinterpret_cast<const uint8_t*>("\0\0\0"), 3),
              3);
}

}  // namespace
