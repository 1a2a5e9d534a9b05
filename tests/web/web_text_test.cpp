// The escapes every record text passes through, the numbers and dates of the answers, and the
// pictures' PNG files read back by the project's own decoder.

#include <gtest/gtest.h>

#include <vector>

#include "graphics/png_decoder.h"
#include "graphics/surface.h"
#include "web/web_picture.h"
#include "web/web_text.h"

namespace {

TEST(WebText, JsonQuotedEscapesWhatCouldBreakOutOfAStringOrAScript) {
    struct Case {
        std::string in, out;
    };
    // Angle brackets are escaped so that a text inside a script element cannot close it. Valid
    // UTF-8 passes unchanged, while each byte of a malformed sequence becomes its own U+FFFD, EF
    // BF BD: two for the overlong slash, three for the surrogate.
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {"</script>", "\"\\u003c/script\\u003e\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an overlong '/'
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(jsonQuoted(c.in), c.out) << c.in;
}

TEST(WebText, HtmlEscapedLeavesNoMarkup) {
    EXPECT_EQ(htmlEscaped("<b onclick=\"x\">'&'</b>"),
              "&lt;b onclick=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
    // The length is given because a plain literal would end at the zero byte, which has to come
    // out as a space.
    EXPECT_EQ(htmlEscaped(std::string("a\0b", 3)), "a b");
}

TEST(WebText, NumbersReadBackAsTheSameFloat) {
    for (double v : {0.0, 1.0, 0.5, 2.0 / 3.0, 123.456, 1e-7, 98765.4321}) {
        const std::string text = jsonNumber(v);
        // Both sides are cut to float, so the text needs no more digits than a float can hold.
        EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), static_cast<float>(v));
    }
    // JSON has no form for NaN or infinity, so both are written as 0.
    EXPECT_EQ(jsonNumber(0.0 / 0.0), "0");
    EXPECT_EQ(jsonNumber(1.0 / 0.0), "0");
}

TEST(WebText, HttpDatesRoundTripAndOddOnesAreRefused) {
    const std::time_t when = 784111777;  // 1994-11-06 08:49:37
    EXPECT_EQ(httpDate(when), "Sun, 06 Nov 1994 08:49:37 GMT");
    std::time_t back = 0;
    ASSERT_TRUE(parseHttpDate(httpDate(when), back));
    EXPECT_EQ(back, when);
    EXPECT_EQ(isoDate(when), "1994-11-06T08:49:37Z");
    // After the first two, each case breaks one part of a good date: the zone, the day, the month
    // name.
    for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 CET",
                            "Sun, 36 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT"}) {
        EXPECT_FALSE(parseHttpDate(bad, back)) << bad;
    }
}

// Lengths 1, 2 and 3 end with two, one and no padding signs. The fourth byte of "foob" starts a
// new group after a full one.
TEST(WebText, Base64OfEveryTailLength) {
    EXPECT_EQ(base64Text(""), "");
    EXPECT_EQ(base64Text("f"), "Zg==");
    EXPECT_EQ(base64Text("fo"), "Zm8=");
    EXPECT_EQ(base64Text("foo"), "Zm9v");
    EXPECT_EQ(base64Text("foob"), "Zm9vYg==");
}

TEST(WebPicture, PngHoldsEveryPixelOfThePicture) {
    std::vector<uint8_t> rgba(48 * 48 * 4);
    // A row is 192 bytes, so i / 192 is the row. Without it row y + 4 would equal row y, as 4 *
    // 192 * 7 is a multiple of 256. With it all 48 rows differ, and a swapped or repeated row
    // shows.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 192);
    const std::string png = picturePng(rgba.data(), 48, 48);
    const auto* data = reinterpret_cast<const uint8_t*>(png.data());
    PngHeader header;
    ASSERT_TRUE(header.read(data, static_cast<int32_t>(png.size())));
    EXPECT_EQ(header.width, 48);
    EXPECT_EQ(header.height, 48);
    std::vector<uint8_t> region(1 << 20);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    Surface surface;
    ASSERT_TRUE(surface.create(&pool, 48, 48));
    ASSERT_TRUE(decodePng(&pool, data, static_cast<int32_t>(png.size()), surface));
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const uint8_t* p = &rgba[static_cast<size_t>((y * 48 + x) * 4)];
            // The assertion stops at the first wrong pixel instead of reporting up to 2304 of
            // them.
            ASSERT_EQ(surface.pixel(x, y), makeColor(p[0], p[1], p[2], p[3])) << x << "," << y;
        }
    }
}

}  // namespace
