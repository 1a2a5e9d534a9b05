// The PNG decoder: every accepted format through every filter, the chunk walk and its refusals.
// Fixtures are written by the tools' PNG writer or assembled chunk by chunk here.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/png_decoder.h"
#include "png_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes PNG images made by the pngw helpers and compares the pixels with a second, simpler
// reading of the same samples. A Format row drives both sides: randomRows makes raw rows for it,
// the writer encodes them, the fixture's decode reads the header, creates a surface of that size
// and fills it, and expectedPixel works out what each pixel should be. For refusals, Chunked keeps
// the chunks as editable data and adds lengths and CRCs only when built, while other tests damage
// the finished bytes. Surfaces come from a pool and are freed before it goes away.
struct Format {
    int colorType, bitDepth, code, channels;
};
// The rows are ordered by code, so formats[8] is 8-bit RGB and formats[10] is 8-bit RGBA; tests
// below pick them by index.
const Format formats[] = {
    {0, 1, 0, 1}, {0, 2, 1, 1}, {0, 4, 2, 1}, {0, 8, 3, 1},  {4, 1, 4, 2},  {4, 2, 5, 2},
    {4, 4, 6, 2}, {4, 8, 7, 2}, {2, 8, 8, 3}, {2, 16, 9, 3}, {6, 8, 10, 4}, {6, 16, 11, 4},
};

// Rounds up to whole bytes, since each row starts on a new byte: 13 pixels of 1 bit need (13 + 7)
// / 8 = 2 bytes.
size_t rowBytes(const Format& f, uint32_t width) {
    return (width * f.channels * f.bitDepth + 7) / 8;
}

// Sample c of pixel x, reduced to its top 8 bits or scaled up from fewer.
uint32_t sample8(const Format& f, const uint8_t* row, uint32_t x, int c) {
    size_t index = static_cast<size_t>(x) * f.channels + c;
    // PNG stores 16-bit samples with the high byte first, so the byte at index * 2 is the top one.
    if (f.bitDepth == 16) return row[index * 2];
    if (f.bitDepth == 8) return row[index];
    size_t bit = index * f.bitDepth;
    // Samples fill a byte from its highest bit down. At 2 bits per sample, index 1 starts at bit 2
    // and is shifted right by 8 - 2 - 2 = 4.
    uint32_t v = (row[bit / 8] >> (8 - f.bitDepth - bit % 8)) & ((1u << f.bitDepth) - 1);
    // Maps the largest sample to 255: at 2 bits, the value 2 becomes 2 * 255 / 3 = 170.
    return v * 255 / ((1u << f.bitDepth) - 1);
}

Color expectedPixel(const Format& f, const uint8_t* row, uint32_t x) {
    auto s = [&](int c) { return sample8(f, row, x, c); };
    switch (f.colorType) {
        case 0:
            return makeColor(s(0), s(0), s(0), 255);
        case 2:
            return makeColor(s(0), s(1), s(2), 255);
        case 4:
            // Below 8 bits the grey sample is ignored and the pixel is white, with the second
            // sample as its alpha.
            return f.bitDepth < 8 ? makeColor(255, 255, 255, s(1))
                                  : makeColor(s(0), s(0), s(0), s(1));
        default:
            return makeColor(s(0), s(1), s(2), s(3));
    }
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
Bytes randomRows(const Format& f, uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes rows(rowBytes(f, width) * height);
    // Smooth ramps with noise, so that every filter has something to predict.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 3 + rng() % 7);
    return rows;
}

struct Decoder : ::testing::Test {
    Bytes region = Bytes(4 << 20);
    MemoryPool pool;
    Surface surface;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
    // Gives the pixels back while the pool and its region still exist.
    void TearDown() override { surface.free(); }

    // Header, a surface of its size, decode.
    bool decode(const Bytes& png) {
        // Lets a test decode many images in turn without filling the pool. If the header is then
        // refused, no surface is left from the image before.
        surface.free();
        PngHeader header;
        if (!header.read(png.data(), static_cast<int32_t>(png.size()))) return false;
        if (!surface.create(&pool, header.width, header.height)) return false;
        return decodePng(&pool, png.data(), static_cast<int32_t>(png.size()), surface);
    }
};

TEST_F(Decoder, EveryFormatThroughEveryFilter) {
    const uint32_t width = 13, height = 7;  // odd sizes: partial bytes at row ends
    const int filters[] = {0, 1, 2, 3, 4, pngw::Cycle, pngw::Adaptive};
    for (const Format& f : formats) {
        Bytes rows = randomRows(f, width, height, static_cast<uint32_t>(f.code));
        for (int filter : filters) {
            SCOPED_TRACE(testing::Message() << "format " << f.code << " filter " << filter);
            pngw::Options o;
            o.filter = filter;
            Bytes png = pngw::encodeSamples(width, height, f.colorType, f.bitDepth, rows, o);
            PngHeader header;
            ASSERT_TRUE(header.read(png.data(), static_cast<int32_t>(png.size())));
            EXPECT_EQ(header.format, f.code);
            EXPECT_EQ(header.bitsPerPixel, f.channels * f.bitDepth);
            ASSERT_TRUE(decode(png));
            int wrong = 0;
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* row = rows.data() + y * rowBytes(f, width);
                for (uint32_t x = 0; x < width; ++x) {
                    // Counts mismatches instead of checking each pixel, so a broken filter gives
                    // one message rather than up to 13 * 7 = 91.
                    wrong += surface.pixel(x, y) != expectedPixel(f, row, x);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// How the compressed bytes are split into blocks and IDAT chunks must not affect the picture.
// One-byte IDATs make even the two-byte zlib header span chunks, so the decoder has to treat the
// data of all IDATs as one stream.
TEST_F(Decoder, StreamLayoutsDecodeAlike) {
    const Format& f = formats[10];
    Bytes rows = randomRows(f, 40, 30, 5);
    ASSERT_TRUE(decode(pngw::encodeSamples(40, 30, 6, 8, rows)));
    // A copy, because the next decode frees the surface. Reading 40 * 30 colours in one go relies
    // on rows lying next to each other without gaps.
    std::vector<Color> reference(surface.pixels, surface.pixels + 40 * 30);
    struct Layout {
        const char* name;
        pngw::Deflate deflate;
        size_t idatSize, blockSymbols;
    };
    const Layout layouts[] = {
        {"stored only", pngw::Deflate::Stored, 0, 0},
        {"fixed", pngw::Deflate::Fixed, 0, 0},
        {"dynamic, many blocks", pngw::Deflate::Dynamic, 0, 100},
        {"mixed blocks", pngw::Deflate::Mixed, 0, 50},
        {"one-byte IDATs", pngw::Deflate::Dynamic, 1, 0},
        {"stored over 7-byte IDATs", pngw::Deflate::Stored, 7, 500},
    };
    for (const Layout& l : layouts) {
        pngw::Options o;
        o.deflate = l.deflate;
        o.idatSize = l.idatSize;
        o.blockSymbols = l.blockSymbols;
        ASSERT_TRUE(decode(pngw::encodeSamples(40, 30, 6, 8, rows, o))) << l.name;
        EXPECT_EQ(std::vector<Color>(surface.pixels, surface.pixels + 40 * 30), reference)
            << l.name;
    }
}

TEST_F(Decoder, OneBitGreyRowsAreByteAligned) {
    // Width 3: rows of one byte; the first pixel is the highest bit.
    Bytes rows = {0b10100000, 0b01011111};
    ASSERT_TRUE(decode(pngw::encodeSamples(3, 2, 0, 1, rows)));
    const Color white = 0xFFFFFFFF, black = 0xFF000000;
    EXPECT_EQ(surface.pixel(0, 0), white);
    EXPECT_EQ(surface.pixel(1, 0), black);
    EXPECT_EQ(surface.pixel(2, 0), white);
    // This row is 0b010 followed by five set padding bits, which must not reach any pixel or the
    // row after.
    EXPECT_EQ(surface.pixel(0, 1), black);
    EXPECT_EQ(surface.pixel(1, 1), white);
    EXPECT_EQ(surface.pixel(2, 1), black);
}

// Samples are cut, not rounded: 0x12FF gives 0x12 and not 0x13.
TEST_F(Decoder, SixteenBitSamplesKeepTheirHighBytes) {
    Bytes rows = {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80};
    ASSERT_TRUE(decode(pngw::encodeSamples(1, 1, 2, 16, rows)));
    EXPECT_EQ(surface.pixel(0, 0), makeColor(0x12, 0x34, 0x56, 255));
}

TEST_F(Decoder, StoresOnlyInsideTheClipAndGivesEverythingBack) {
    Bytes png = pngw::encodeSamples(4, 4, 0, 8, Bytes(16, 200));
    // Created here and not through decode, because the clip has to be set between creating the
    // surface and decoding into it.
    ASSERT_TRUE(surface.create(&pool, 4, 4));
    surface.setClip(1, 1, 2, 2);
    // Taken after the surface was created, so an equal count later means that the decoder returned
    // all its working memory.
    uint32_t live = pool.liveCount;
    ASSERT_TRUE(decodePng(&pool, png.data(), static_cast<int32_t>(png.size()), surface));
    EXPECT_EQ(pool.liveCount, live);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            // Pixels outside the clip keep the 0 of a new surface.
            EXPECT_EQ(surface.pixel(x, y), inside ? makeColor(200, 200, 200) : 0u);
        }
    }
    // A surface of another size is refused rather than overrun.
    Surface small;
    ASSERT_TRUE(small.create(&pool, 3, 4));
    EXPECT_FALSE(decodePng(&pool, png.data(), static_cast<int32_t>(png.size()), small));
    small.free();
}

// Each case departs in one point from a header that is accepted; ok shows that the common part is
// good, so a refusal is down to that point.
TEST(PngHeader, RefusesWhatTheDecoderCannotRead) {
    auto withHeader = [](uint32_t w, uint32_t h, int depth, int type, int interlace) {
        Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
        Bytes c = pngw::chunk("IHDR", pngw::headerData(w, h, depth, type, interlace));
        png.insert(png.end(), c.begin(), c.end());
        return png;
    };
    struct Case {
        const char* why;
        Bytes png;
    };
    std::vector<Case> cases = {
        {"palette", withHeader(4, 4, 8, 3, 0)},
        {"16-bit grey", withHeader(4, 4, 16, 0, 0)},
        {"16-bit grey with alpha", withHeader(4, 4, 16, 4, 0)},
        {"4-bit RGB", withHeader(4, 4, 4, 2, 0)},
        {"depth 3", withHeader(4, 4, 3, 0, 0)},
        {"colour type 5", withHeader(4, 4, 8, 5, 0)},
        {"interlaced", withHeader(4, 4, 8, 6, 1)},
        {"width 0", withHeader(0, 4, 8, 6, 0)},
        {"height 2^31", withHeader(4, 0x80000000u, 8, 6, 0)},
    };
    Bytes badMethod = withHeader(4, 4, 8, 6, 0);
    // The header data starts at 16, after 8 signature bytes and the chunk's length and type. Width
    // and height take 8 bytes, then come depth at 24, colour type at 25, compression at 26, filter
    // at 27 and interlace at 28.
    badMethod[26] = 1;
    cases.push_back({"compression method 1", badMethod});
    Bytes badFilter = withHeader(4, 4, 8, 6, 0);
    badFilter[27] = 1;
    cases.push_back({"filter method 1", badFilter});
    Bytes badSignature = withHeader(4, 4, 8, 6, 0);
    badSignature[1] = 'Q';
    cases.push_back({"signature", badSignature});
    Bytes notIhdr = withHeader(4, 4, 8, 6, 0);
    notIhdr[12] = 'i';
    cases.push_back({"first chunk not IHDR", notIhdr});
    Bytes short28 = withHeader(4, 4, 8, 6, 0);
    // Ends just before the interlace byte and the CRC; the whole header with its signature takes
    // 33 bytes.
    short28.resize(28);
    cases.push_back({"28 bytes", short28});
    PngHeader good;
    Bytes ok = withHeader(4, 4, 8, 6, 0);
    ASSERT_TRUE(good.read(ok.data(), static_cast<int32_t>(ok.size())));
    EXPECT_EQ(good.width, 4);
    EXPECT_EQ(good.format, PngRgba8);
    for (const Case& c : cases) {
        PngHeader h;
        EXPECT_FALSE(h.read(c.png.data(), static_cast<int32_t>(c.png.size()))) << c.why;
    }
    EXPECT_FALSE(good.read(nullptr, 100));
}

// A PNG assembled from its chunks, so that faults can be put into any of them.
struct Chunked {
    std::vector<std::pair<std::string, Bytes>> chunks;
    Bytes build() const {
        Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
        for (const auto& [type, data] : chunks) {
            Bytes c = pngw::chunk(type.c_str(), data);
            png.insert(png.end(), c.begin(), c.end());
        }
        return png;
    }
};

// A 2 x 2 grey image whose filtered bytes the caller chooses: for each row a filter type and two
// samples. Tests edit the chunks by position: 0 is IHDR, 1 tEXt, 2 and 3 the IDATs, 4 IEND.
Chunked grey2x2(Bytes filtered = {0, 10, 20, 0, 30, 40}) {
    Chunked c;
    c.chunks.push_back({"IHDR", pngw::headerData(2, 2, 8, 0)});
    c.chunks.push_back({"tEXt", {'a', 0, 'b'}});
    pngw::Options o;
    o.deflate = pngw::Deflate::Fixed;
    Bytes z = pngw::zlibCompress(filtered, o);
    // The cut comes after the two zlib header bytes and one byte of the block, so the block itself
    // spans both chunks.
    c.chunks.push_back({"IDAT", Bytes(z.begin(), z.begin() + 3)});
    c.chunks.push_back({"IDAT", Bytes(z.begin() + 3, z.end())});
    c.chunks.push_back({"IEND", {}});
    return c;
}

// Hand-computed second rows under the first row 10, 30, one per filter type: wrap-around in
// Sub and Up, the rounding down of Average, and Paeth's tie (pb = pc) going to the row above.
TEST_F(Decoder, EachFilterByHand) {
    struct Case {
        uint8_t filter, f0, f1, v0, v1;
    };
    // Average: 2 + (0 + 10) / 2 = 7, then 1 + (7 + 30) / 2 = 19. Paeth: 246 + 10 wraps to 0; for
    // the next sample left is 0, above 30 and above left 10, the estimate is 20, and the tie goes
    // to 30, giving 35.
    const Case cases[] = {
        {0, 7, 9, 7, 9},  {1, 200, 100, 200, 44}, {2, 250, 1, 4, 31},
        {3, 2, 1, 7, 19}, {4, 246, 5, 0, 35},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(decode(grey2x2({0, 10, 30, c.filter, c.f0, c.f1}).build())) << int(c.filter);
        EXPECT_EQ(surface.pixel(0, 1), makeColor(c.v0, c.v0, c.v0)) << int(c.filter);
        EXPECT_EQ(surface.pixel(1, 1), makeColor(c.v1, c.v1, c.v1)) << int(c.filter);
    }
}

TEST_F(Decoder, ChunkWalkAcceptsAncillaryChunksAndStopsAtIend) {
    Bytes png = grey2x2().build();
    ASSERT_TRUE(decode(png));
    EXPECT_EQ(surface.pixel(1, 1), makeColor(40, 40, 40));
    png.insert(png.end(), {'j', 'u', 'n', 'k'});  // bytes after IEND are not the image's
    EXPECT_TRUE(decode(png));
    Chunked noEnd = grey2x2();
    noEnd.chunks.pop_back();  // the data may end after the last IDAT
    EXPECT_TRUE(decode(noEnd.build()));
}

TEST_F(Decoder, ABadCrcInAnyChunkFails) {
    Bytes png = grey2x2().build();
    // Walk the chunks and damage the CRC of each in turn, IHDR included.
    size_t at = 8;
    int chunks = 0;
    // A chunk takes 12 bytes besides its data: length, type and CRC. The loop therefore ends
    // exactly after IEND.
    while (at + 12 <= png.size()) {
        uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        Bytes bad = png;
        // The first CRC byte, right behind the data. For tEXt this shows that the CRC counts even
        // where the decoder has no use for the content.
        bad[at + 8 + length] ^= 0x01;
        EXPECT_FALSE(decode(bad)) << type;
        Bytes badData = png;
        badData[at + 7] ^= 0x20;  // a type letter flipped in case: the CRC no longer fits
        EXPECT_FALSE(decode(badData)) << type << " type";
        at += 12 + length;
        ++chunks;
    }
    EXPECT_EQ(chunks, 5);
}

TEST_F(Decoder, RefusesFaultyImages) {
    struct Case {
        const char* why;
        Bytes png;
    };
    std::vector<Case> cases;
    Chunked plte = grey2x2();
    // Placed before the image data, where a palette belongs, so its position cannot be the reason
    // for the refusal.
    plte.chunks.insert(plte.chunks.begin() + 1, {"PLTE", {0, 0, 0}});
    cases.push_back({"PLTE", plte.build()});
    Chunked unknown = grey2x2();
    // A capital first letter marks a chunk as critical: a decoder that does not know it must give
    // up, whereas tEXt with its small letter may be skipped.
    unknown.chunks.insert(unknown.chunks.begin() + 2, {"QUUX", {}});
    cases.push_back({"unknown critical chunk", unknown.build()});
    Chunked secondHeader = grey2x2();
    secondHeader.chunks.insert(secondHeader.chunks.begin() + 2,
                               {"IHDR", pngw::headerData(2, 2, 8, 0)});
    cases.push_back({"second IHDR", secondHeader.build()});
    cases.push_back({"filter type 5", grey2x2({0, 10, 20, 5, 30, 40}).build()});
    // Five filtered bytes where two rows of 1 + 2 need six.
    cases.push_back({"one row short", grey2x2({0, 10, 20, 0, 30}).build()});
    Chunked noData = grey2x2();
    // Removes both IDAT chunks, positions 2 and 3.
    noData.chunks.erase(noData.chunks.begin() + 2, noData.chunks.begin() + 4);
    cases.push_back({"no IDAT", noData.build()});
    Chunked dictionary = grey2x2();
    dictionary.chunks[2].second[1] = 0x20 | 0x1B;  // 0x783B is not a multiple of 31 ...
    for (uint8_t low = 0; low < 32; ++low) {       // ... so pick the check bits that make it one
        // Both 0x7820 and 0x783F are multiples of 31; the later one wins, so the byte ends as
        // 0x3F. Its 0x20 bit announces the dictionary, and with valid check bits that is the only
        // thing left to refuse.
        if ((0x78 * 256 + (0x20 | low)) % 31 == 0) dictionary.chunks[2].second[1] = 0x20 | low;
    }
    cases.push_back({"preset dictionary", dictionary.build()});
    Bytes longChunk = grey2x2().build();
    // IHDR ends at byte 33, so this is the lowest byte of the next chunk's length, 3 before the
    // change.
    longChunk[33 + 3] = 200;  // tEXt claims more data than the file holds
    cases.push_back({"chunk past the end", longChunk});
    Bytes ihdrLength = grey2x2().build();
    // The lowest byte of the IHDR length, which has to be 13.
    ihdrLength[11] = 12;
    cases.push_back({"IHDR of 12 bytes", ihdrLength});

    for (const Case& c : cases) EXPECT_FALSE(decode(c.png)) << c.why;
}

TEST_F(Decoder, EveryTruncationFailsCleanly) {
    Bytes rows = randomRows(formats[8], 9, 9, 3);
    pngw::Options o;
    o.idatSize = 20;
    Bytes png = pngw::encodeSamples(9, 9, 2, 8, rows, o);
    // Starts right after IHDR and stops before the cut that would remove only the 12 bytes of
    // IEND, because an image without IEND is accepted. Cuts between two IDATs leave whole chunks
    // with valid CRCs, so there the missing image data itself must be noticed.
    for (size_t cut = 33; cut + 12 < png.size(); ++cut) {
        Bytes part(png.begin(), png.begin() + cut);
        EXPECT_FALSE(decode(part)) << "cut at " << cut;
    }
}

TEST_F(Decoder, AnExhaustedPoolFailsTheDecode) {
    Bytes rows = randomRows(formats[10], 64, 64, 9);
    Bytes png = pngw::encodeSamples(64, 64, 6, 8, rows);
    // The pixels take 64 * 64 * 4 = 16384 bytes and leave at most 4096, while the filtered rows
    // alone come to 64 * 257 = 16448. The surface can be created, but the decoder cannot hold the
    // inflated data.
    Bytes small(64 * 64 * 4 + 4096);
    MemoryPool tight;
    tight.create(small.data(), static_cast<uint32_t>(small.size()));
    Surface s;
    ASSERT_TRUE(s.create(&tight, 64, 64));
    EXPECT_FALSE(decodePng(&tight, png.data(), static_cast<int32_t>(png.size()), s));
    EXPECT_EQ(s.pixel(0, 0), 0u);  // nothing stored before the failure
    s.free();
}

}  // namespace
