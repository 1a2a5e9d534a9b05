// ortivex-cli png: the header line of every format and of the game's pictures, the refusals,
// and --rgba output compared with two independent decoders (the tools' Python decoder and,
// where installed, ImageMagick).

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_support.h"
#include "png_writer.h"

namespace {

using namespace clitest;

// The tool and the second decoders, all run over files in the test's scratch directory.
class PngCommand : public CliTest {
protected:
    // Importing zlib as part of the probe means that a Python without that module counts as
    // absent.
    bool pythonPresent() const { return scratch.run({"python3", "-c", "import zlib"}).status == 0; }

    // Returns the first candidate that can be executed and names ImageMagick in its version text,
    // or an empty string. The text is checked because a program called convert need not be
    // ImageMagick.
    std::string imageMagick() const {
        for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert"}) {
            if (access(p, X_OK) == 0 &&
                scratch.run({p, "-version"}).out.find("ImageMagick") != std::string::npos) {
                return p;
            }
        }
        return "";
    }

    // The pixels of the second decoders, empty when they refuse.
    Bytes pythonPixels(const std::string& png) const {
        // The output goes beside the picture, so the picture must lie in a writable directory.
        std::string out = png + ".py.rgba";
        std::string script = std::string(ORTIVEX_SOURCE_DIR) + "/tools/png_reference.py";
        if (scratch.run({"python3", script, png, out}).status != 0) return {};
        return readBytes(out);
    }

    // The rgba: prefix with depth 8 gives bare pixels, four bytes each and no header, the same
    // layout that --rgba writes, so the results can be compared byte for byte.
    Bytes magickPixels(const std::string& tool, const std::string& png) const {
        std::string out = png + ".im.rgba";
        if (scratch.run({tool, png, "-depth", "8", "rgba:" + out}).status != 0) return {};
        return readBytes(out);
    }

    // The printed line is handed back before the status is looked at, so a caller can check it
    // even when the tool refuses and the pixels come back empty.
    Bytes cliPixels(const std::string& png, std::string& line) const {
        std::string out = png + ".cli.rgba";
        CliResult r = runCli({"png", png, "--rgba", out});
        line = r.out;
        if (r.status != 0) return {};
        return readBytes(out);
    }
};

// The code is the number the tool prints after "format", and channels is the number of samples in
// a pixel. Both must agree with the colour type and depth, since fixtureOf sizes its rows from
// channels.
struct Format {
    int colorType, bitDepth, code, channels;
    bool standard;  // a format other decoders read too
};
// The three entries marked false are grey with alpha below 8 bits, which the PNG standard does not
// allow. ImageMagick is not asked about them.
const Format formats[] = {
    {0, 1, 0, 1, true},  {0, 2, 1, 1, true},  {0, 4, 2, 1, true},  {0, 8, 3, 1, true},
    {4, 1, 4, 2, false}, {4, 2, 5, 2, false}, {4, 4, 6, 2, false}, {4, 8, 7, 2, true},
    {2, 8, 8, 3, true},  {2, 16, 9, 3, true}, {6, 8, 10, 4, true}, {6, 16, 11, 4, true},
};

Bytes fixtureOf(const Format& f, uint32_t width, uint32_t height) {
    // Rows are packed and rounded up to whole bytes: 11 pixels of one 1-bit sample take (11 + 7) /
    // 8 = 2 bytes, and 11 pixels of four 16-bit samples take 88.
    size_t rowSize = (width * f.channels * f.bitDepth + 7) / 8;
    Bytes rows(rowSize * height);
    // Seeding from the code gives each format its own bytes, yet the same ones on every run, so a
    // failure can be repeated.
    uint32_t seed = static_cast<uint32_t>(f.code) + 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        rows[i] = static_cast<uint8_t>((i * 5) ^ (seed >> 24));
        // 16-bit samples with equal bytes decode alike whether reduced or rounded to 8 bits.
        if (f.bitDepth == 16 && i % 2 == 1) rows[i] = rows[i - 1];
    }
    pngw::Options o;
    o.filter = pngw::Cycle;
    o.deflate = pngw::Deflate::Mixed;
    o.blockSymbols = 40;
    o.idatSize = 33;
    return pngw::encodeSamples(width, height, f.colorType, f.bitDepth, rows, o);
}

TEST_F(PngCommand, GamePicturesDecodeAlikeInEveryDecoder) {
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"assets/match.png", "1200x776 format 10\n"}, {"assets/gear.png", "128x128 format 10\n"},
        {"assets/rank1.png", "38x38 format 10\n"},    {"assets/rank2.png", "38x38 format 10\n"},
        {"assets/rank3.png", "38x38 format 10\n"},
    };
    bool python = pythonPresent();
    std::string magick = imageMagick();
    for (const Case& c : cases) {
        // Dropping the 7 characters of "assets/" leaves the bare name. The picture is copied into
        // the scratch directory because each decoder writes its output next to its input.
        std::string copy = write(std::string(c.file).substr(7), readBytes(c.file));
        std::string line;
        Bytes pixels = cliPixels(copy, line);
        EXPECT_EQ(line, c.line);
        if (python) {
            EXPECT_EQ(pythonPixels(copy), pixels) << c.file;
        }
        if (!magick.empty()) {
            EXPECT_EQ(magickPixels(magick, copy), pixels) << c.file;
        }
    }
    // The skip comes last so that the header lines and whichever decoder is present are still
    // checked. A failure recorded before it still fails the test.
    if (!python || magick.empty()) GTEST_SKIP() << "a second decoder is missing";
}

TEST_F(PngCommand, EveryFormatMatchesTheReferenceDecoders) {
    bool python = pythonPresent();
    std::string magick = imageMagick();
    for (const Format& f : formats) {
        // A width of 11 leaves unused bits at the end of most rows with small samples: at 2 bits
        // grey, 22 bits lie in 3 bytes. A decoder that ran on into the next row without skipping
        // them would differ.
        std::string file = write("format" + std::to_string(f.code) + ".png", fixtureOf(f, 11, 6));
        std::string line;
        Bytes pixels = cliPixels(file, line);
        EXPECT_EQ(line, "11x6 format " + std::to_string(f.code) + "\n");
        // Without this size check, two decoders that both refuse would return empty pixels and
        // seem to agree.
        EXPECT_EQ(pixels.size(), 11u * 6 * 4);
        if (python) {
            EXPECT_EQ(pythonPixels(file), pixels) << "format " << f.code;
        }
        if (f.standard && !magick.empty()) {
            EXPECT_EQ(magickPixels(magick, file), pixels) << "format " << f.code;
        }
    }
    if (!python || magick.empty()) GTEST_SKIP() << "a second decoder is missing";
}

// Puts the signature and IHDR first and then the chunks exactly as given, without checking them,
// which lets a test build files that break the format.
Bytes withChunks(const Bytes& header, const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr = pngw::chunk("IHDR", header);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    for (const auto& [type, data] : chunks) {
        Bytes c = pngw::chunk(type.c_str(), data);
        png.insert(png.end(), c.begin(), c.end());
    }
    return png;
}

TEST_F(PngCommand, RefusalsAndUsage) {
    // Two rows of a 2x2 picture with 8-bit grey: each starts with filter byte 0, followed by the
    // pixels 1 2 and 3 4.
    Bytes z = pngw::zlibCompress({0, 1, 2, 0, 3, 4}, {});
    Bytes good = withChunks(pngw::headerData(2, 2, 8, 0), {{"IDAT", z}, {"IEND", {}}});
    Bytes badCrc = good;
    // The closing IEND chunk has no data and takes 12 bytes, so the four CRC bytes before it lie
    // 16 to 13 from the end.
    badCrc[badCrc.size() - 14] ^= 1;  // the IDAT's CRC
    Bytes dictionary = z;
    // Preset dictionary flag set, check bits chosen to keep the multiple of 31.
    for (uint8_t low = 0; low < 32; ++low) {
        // With 0x78 in front, both 0x20 and 0x3F satisfy the test, and the later one stays: 0x783F
        // is 30783, which is 31 * 993. A wrong check value would let the stream fail for another
        // reason than the dictionary.
        if ((0x78 * 256 + (0x20 | low)) % 31 == 0) dictionary[1] = 0x20 | low;
    }
    // A header the tool does not support gives "rejected", even though those files hold no pixel
    // data at all. A file that passes the header but cannot be unpacked gives "decode failed", and
    // both end with status 1. The huge picture belongs to the second group: its pixels would need
    // nearly 2^64 bytes.
    struct Case {
        Args args;
        std::string out;
        int status;
    } cases[] = {
        {{"png", write("good.png", good)}, "2x2 format 3\n", 0},
        {{"png", write("palette.png", withChunks(pngw::headerData(2, 2, 8, 3), {{"IEND", {}}}))},
         "rejected\n",
         1},
        {{"png", write("grey16.png", withChunks(pngw::headerData(2, 2, 16, 0), {{"IEND", {}}}))},
         "rejected\n",
         1},
        {{"png",
          write("interlaced.png", withChunks(pngw::headerData(2, 2, 8, 6, 1), {{"IEND", {}}}))},
         "rejected\n",
         1},
        {{"png", write("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'})},
         "rejected\n",
         1},
        {{"png", write("badcrc.png", badCrc)}, "decode failed\n", 1},
        {{"png", write("plte.png", withChunks(pngw::headerData(2, 2, 8, 2),
                                              {{"PLTE", {0, 0, 0}}, {"IDAT", z}, {"IEND", {}}}))},
         "decode failed\n",
         1},
        {{"png", write("fdict.png", withChunks(pngw::headerData(2, 2, 8, 0),
                                               {{"IDAT", dictionary}, {"IEND", {}}}))},
         "decode failed\n",
         1},
        {{"png", write("huge.png", withChunks(pngw::headerData(0x7FFFFFFF, 0x7FFFFFFF, 8, 6),
                                              {{"IDAT", z}, {"IEND", {}}}))},
         "decode failed\n",
         1},
        {{"png", path("missing.png")}, "", 2},
        {{"png"}, "", 64},
        {{"png", write("good2.png", good), "extra"}, "", 64},
        {{"png", write("good3.png", good), "--rgba"}, "", 64},
        {{"png", write("good4.png", good), "--bogus"}, "", 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    }
    CliResult help = runCli({"png", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("png FILE [--rgba OUT]"), std::string::npos);
}

}  // namespace
