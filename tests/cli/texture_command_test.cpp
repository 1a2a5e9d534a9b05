// ortivex-cli texture: each format the loader tries, its --rgba pixels, refusals and usage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "png_writer.h"

namespace {

using namespace clitest;
using TextureCommand = CliTest;

// Builds small image files byte by byte in the scratch directory, runs the texture command on them
// and compares the printed size, the exit status and the raw pixels that --rgba writes. The put32
// helper stores a value low byte first, and bmp fills its header through it, so the tests can give
// file contents and expected pixels as plain byte lists.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header is 14 + 40 = 54 bytes, and fields not set here stay zero. The rows are copied
// unchanged, so the caller pads each one to a multiple of four bytes. A height of -1 is stored as
// 0xFFFFFFFF, the mark of a top-down bitmap.
Bytes bmp(int32_t width, int32_t height, int bits, const Bytes& rows) {
    Bytes b(54 + rows.size(), 0);
    std::copy(rows.begin(), rows.end(), b.begin() + 54);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[28] = static_cast<uint8_t>(bits);
    return b;
}

TEST_F(TextureCommand, EachFormatAndItsPixels) {
    // TRAW: the second pixel, red with alpha 128, comes out blended onto transparency.
    Bytes traw(12 + 8);
    std::memcpy(traw.data(), "TRAW", 4);
    put32(traw, 4, 2);
    put32(traw, 8, 1);
    const uint8_t trawPixels[8] = {255, 0, 0, 255, 255, 0, 0, 128};
    std::memcpy(traw.data() + 12, trawPixels, 8);
    // BMP 24, width 3: rows of 12 bytes, bottom row first, bytes blue, green, red.
    Bytes rows24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    // The PNG case expects these bytes back unchanged even at alpha 40 and 80, whereas the TRAW
    // case expects red 255 at alpha 128 to become 128.
    Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        std::string name;
        Bytes file;
        std::string line;
        Bytes pixels;
    } cases[] = {
        {"image.traw", traw, "2x1\n", {255, 0, 0, 255, 128, 0, 0, 128}},
        {"image.bmp", bmp(3, 1, 24, rows24), "3x1\n", {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
        {"image32.bmp", bmp(1, 1, 32, {200, 100, 50, 255}), "1x1\n", {50, 100, 200, 255}},
        {"image.png", pngw::encodeRgba(2, 1, rgba.data()), "2x1\n", rgba},
    };
    for (const Case& c : cases) {
        std::string file = write(c.name, c.file);
        CliResult r = runCli({"texture", file, "--rgba", file + ".rgba"});
        EXPECT_EQ(r.out, c.line) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(readBytes(file + ".rgba"), c.pixels) << c.name;
    }
    CliResult gear = runCli({"texture", "assets/gear.png"});
    EXPECT_EQ(gear.out, "128x128\n");
}

TEST_F(TextureCommand, RefusalsAndUsage) {
    Bytes png = pngw::encodeRgba(1, 1, std::vector<uint8_t>{1, 2, 3, 4}.data());
    png[png.size() - 13] ^= 0x40;  // IEND's type: its CRC fails
    // The header claims 4x4 pixels, which need 64 bytes, but only 4 follow.
    Bytes shortTraw = {'T', 'R', 'A', 'W', 4, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    // Status 1 is for a file that was read and rejected, an empty one included; 2 is for a missing
    // path and 64 for wrong arguments.
    struct Case {
        Args args;
        std::string out;
        int status;
    } cases[] = {
        {{"texture", write("broken.png", png)}, "rejected\n", 1},
        {{"texture", write("short.traw", shortTraw)}, "rejected\n", 1},
        {{"texture", write("topdown.bmp", bmp(3, -1, 24, Bytes(12, 0)))}, "rejected\n", 1},
        {{"texture", write("junk.bin", {'G', 'I', 'F', '8'})}, "rejected\n", 1},
        {{"texture", write("empty.bin", Bytes{})}, "rejected\n", 1},
        {{"texture", path("missing.png")}, "", 2},
        {{"texture"}, "", 64},
        {{"texture", "a", "b"}, "", 64},
        {{"texture", "--rgba"}, "", 64},
    };
    for (const Case& c : cases) {
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
