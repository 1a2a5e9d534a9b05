// Settings and text table lookups: missing keys, wrong kinds, dotted keys with spaces.

#include "contest/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Documents : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    JsonDocument document;

    void load(const char* text) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        document.init(&pool);
        ASSERT_TRUE(document.load(text));
    }
};

TEST_F(Documents, TextLookupGivesTheTextOrNothing) {
    load(
        R"json({"battle": {"select major": "Choose", "win": 3}, "size too large(>32kb)": "big"})json");
    EXPECT_STREQ(lookupText(document, "battle.select major"), "Choose");
    EXPECT_STREQ(lookupText(document, "size too large(>32kb)"), "big");
    EXPECT_STREQ(lookupText(document, "battle.win"), "");      // a number is no text
    EXPECT_STREQ(lookupText(document, "battle.missing"), "");  // absent key shows nothing
    EXPECT_STREQ(lookupText(document, "battle"), "");          // an object is no text
}

TEST_F(Documents, SettingsOfAnotherKindTakeTheirDefault) {
    load(R"json({"server": {"enable": "true", "listen": 5170, "ip": "127.0.0.1",
             "run score": true}})json");
    EXPECT_FALSE(settingBoolean(document, "server.enable", false));  // a text, not a boolean
    EXPECT_TRUE(settingBoolean(document, "server.run score", false));
    EXPECT_FALSE(settingBoolean(document, "server.clear score", false));
    EXPECT_EQ(settingNumber(document, "server.listen", 0), 5170);
    EXPECT_EQ(settingNumber(document, "server.ip", 0), 0);
    EXPECT_STREQ(settingText(document, "server.ip", ""), "127.0.0.1");
    EXPECT_STREQ(settingText(document, "server.host", "none"), "none");
}

}  // namespace
