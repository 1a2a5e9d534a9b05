// The image loader's checks: size, thread count, magic, checksum, tables inside the image,
// terminated names and strings, the memory table chain and the cell count; the pool check; and
// the constant lookups the machine uses.

#include "script/machine/bytecode_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/assembler/assembler.h"

namespace {

// An 84-byte image with zero counts and sizes, one thread and a correct checksum.
std::vector<uint8_t> emptyImage() {
    ImageHeader h;
    // Computes the table offsets from the counts, so it has to run before write copies the header
    // out.
    EXPECT_TRUE(h.layOut());
    std::vector<uint8_t> image(imageHeaderSize);
    h.write(image.data());
    // Sealing comes last because the checksum covers the bytes from 8 on; a later change to them
    // would make it stale.
    sealImage(image.data(), static_cast<uint32_t>(image.size()));
    return image;
}

// Leaves the stored checksum as it was, so a changed image must go through opens with reseal on to
// reach the checks behind the checksum.
void putU32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    writeImageU32(image.data() + at, v);
}

// The image comes by value, so resealing never touches the caller's bytes. With reseal on, a
// refusal comes from some check other than a stale checksum. Pieces under 8 bytes are too short to
// hold the checksum and are passed on unsealed.
bool opens(std::vector<uint8_t> image, bool reseal = true) {
    if (reseal && image.size() >= 8) sealImage(image.data(), static_cast<uint32_t>(image.size()));
    // An exact-size copy, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> exact(image);
    ImageView view;
    return view.open(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()));
}

class ImageTest : public ::testing::Test {
protected:
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    std::vector<uint8_t> assembled(const char* text) {
        ByteBuffer out;
        out.init(&pool);
        EXPECT_TRUE(assemble(&pool, text, out));
        // The bytes are copied out before release, since the buffer's memory belongs to the pool.
        std::vector<uint8_t> image(out.data, out.data + out.size);
        out.release();
        return image;
    }
};

// Fills every table: one export, one host call, the string "hi" with its terminator (3 bytes), and
// two memory constants of 2 and 0 bytes. Each constant has a 4-byte count in front, so the memory
// table is 6 + 4 = 10 bytes.
const char* fullProgram =
    ".GLOBAL 2\n.STACK 8\n.THREAD 2\nEXPORT FUNCTION MAIN:\nCALL $PRINT\nPUSH \"hi\"\n"
    "MOV R1,@00ff@\nMOV R1,@@\nRET";

TEST(ImageChecksum, IsTheIsoHdlcCrcOfTheBytesAfterTheFirstEight) {
    std::string text = "QASM....123456789";
    // Of the 17 bytes the first 8 are skipped, which leaves "123456789", whose CRC-32 is the
    // standard check value.
    EXPECT_EQ(imageChecksum(reinterpret_cast<const uint8_t*>(text.data()), 17), 0xCBF43926u);
    EXPECT_EQ(imageChecksum(reinterpret_cast<const uint8_t*>(text.data()), 8), 0u);
    EXPECT_EQ(imageChecksum(nullptr, 0), 0u);
}

TEST(ImageLoad, AcceptsTheEmptyImage) {
    std::vector<uint8_t> image = emptyImage();
    ImageView view;
    ASSERT_TRUE(view.open(image.data(), 84));
    EXPECT_EQ(view.header.codeSize, 0u);
    EXPECT_EQ(view.header.threadCount, 1u);
    EXPECT_EQ(view.memoryCells, 0);
}

TEST(ImageLoad, RejectsShortImagesNoThreadsAndABadMagic) {
    std::vector<uint8_t> image = emptyImage();
    for (size_t n = 0; n < 84; ++n) {
        EXPECT_FALSE(opens(std::vector<uint8_t>(image.begin(), image.begin() + n))) << n;
    }
    std::vector<uint8_t> noThreads = image;
    // Byte 16 of the header holds the thread count; 8 and 12 hold the stack size and the global
    // count.
    putU32(noThreads, 16, 0);
    EXPECT_FALSE(opens(noThreads));
    std::vector<uint8_t> magic = image;
    magic[3] = 'N';
    EXPECT_FALSE(opens(magic));
}

TEST_F(ImageTest, AnyChangedByteFailsTheChecksum) {
    std::vector<uint8_t> image = assembled(fullProgram);
    ASSERT_TRUE(opens(image, false));
    // Starts after the four magic bytes. Bytes 4 to 7 are the stored checksum and the rest is what
    // it covers, so flipping one bit on either side breaks the match. Reseal stays off, or the
    // damage would be signed over.
    for (size_t i = 4; i < image.size(); ++i) {
        std::vector<uint8_t> damaged = image;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(opens(damaged, false)) << i;
    }
    // Every shorter piece of the image fails too, whatever the checksum says.
    for (size_t n = 0; n < image.size(); ++n) {
        EXPECT_FALSE(opens(std::vector<uint8_t>(image.begin(), image.begin() + n))) << n;
    }
}

TEST_F(ImageTest, RejectsTablesOutsideTheImage) {
    std::vector<uint8_t> image = assembled(fullProgram);
    ASSERT_TRUE(opens(image));
    ImageView view;
    ASSERT_TRUE(view.open(image.data(), static_cast<uint32_t>(image.size())));
    uint32_t length = static_cast<uint32_t>(image.size());
    // The field is a byte offset in the header. The two wrapping counts are picked so that a
    // 32-bit product looks small: 52 x 0x04EC4EC5 is 2^32 + 4 and would read as 4, and 64 x
    // 0x04000001 is 2^32 + 64 and would read as 64, the size of one host entry.
    struct Change {
        size_t field;
        uint32_t value;
    } changes[] = {
        {24, length},       // exports start at the end
        {28, 0x04EC4EC5},   // 52 x count wraps 32 bits
        {32, length - 10},  // hosts
        {44, 0x04000001},   // 64 x count wraps 32 bits
        {48, length - 1},   // strings
        {52, 0xFFFFFFFF},   // string size
        {36, 0xFFFFFFF0},   // memory offset
        {40, length},       // memory size
        {20, length + 1},   // code offset
        {56, view.header.codeSize + 1},
        {56, 0xFFFFFFFF},
    };
    for (const Change& c : changes) {
        std::vector<uint8_t> bad = image;
        putU32(bad, c.field, c.value);
        EXPECT_FALSE(opens(bad)) << c.field << " = " << c.value;
    }
    // Tables may sit anywhere inside the image; the loader only asks that they fit.
    std::vector<uint8_t> moved = image;
    // Four bytes earlier the code overlaps what lies before it, yet its end still falls inside the
    // image.
    putU32(moved, 20, view.header.codeOffset - 4);
    EXPECT_TRUE(opens(moved));
}

TEST_F(ImageTest, RejectsUnterminatedNamesAndStringsAndABrokenMemoryChain) {
    std::vector<uint8_t> image = assembled(fullProgram);
    ImageView view;
    ASSERT_TRUE(view.open(image.data(), static_cast<uint32_t>(image.size())));
    const ImageHeader h = view.header;

    std::vector<uint8_t> exportName = image;
    // An export entry is 52 bytes, 48 of name and 4 of address. Filling the 48 leaves no zero to
    // end the name.
    std::memset(exportName.data() + h.exportOffset, 'A', 48);
    EXPECT_FALSE(opens(exportName));
    std::vector<uint8_t> hostName = image;
    std::memset(hostName.data() + h.hostOffset, 'B', 48);
    EXPECT_FALSE(opens(hostName));
    std::vector<uint8_t> string = image;
    // The last byte of the string table is the terminator of its last string.
    string[h.stringOffset + h.stringSize - 1] = 'x';
    EXPECT_FALSE(opens(string));
    std::vector<uint8_t> chain = image;
    // With a count of 3 the next entry would start at 7 instead of 6, where 3 of the 10 bytes
    // remain, too few for a count field.
    putU32(chain, h.memoryOffset, 3);  // the first entry claims more bytes than it has
    EXPECT_FALSE(opens(chain));
    std::vector<uint8_t> shortTable = image;
    putU32(shortTable, 40, h.memorySize - 1);  // the last count field is cut
    EXPECT_FALSE(opens(shortTable));
}

// The cell count is globals + stack x threads and may reach 0x7FFFFFFF. 1 + 0x40000000 x 2 is
// 0x80000001 and is refused; 0x10000 x 0x7FFF is 0x7FFF0000 and passes.
TEST(ImageLoad, RejectsCellCountsBeyondSigned32Bits) {
    struct Case {
        uint32_t globals, stack, threads;
        bool ok;
    } cases[] = {
        {0x7FFFFFFF, 0, 1, true},   {0x7FFFFFFF, 1, 1, false},
        {1, 0x40000000, 2, false},  {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {0, 0x10000, 0x7FFF, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = emptyImage();
        putU32(image, 8, c.stack);
        putU32(image, 12, c.globals);
        putU32(image, 16, c.threads);
        EXPECT_EQ(opens(image), c.ok) << c.globals << " " << c.stack << " " << c.threads;
    }
}

TEST_F(ImageTest, ViewNamesTheTablesOfTheImage) {
    std::vector<uint8_t> image = assembled(fullProgram);
    ImageView view;
    ASSERT_TRUE(view.open(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(view.memoryCells, 2 + 2 * 8);
    EXPECT_STREQ(view.exportName(0), "MAIN");
    EXPECT_EQ(view.exportAddress(0), 0u);
    EXPECT_STREQ(view.hostName(0), "$PRINT");
    EXPECT_STREQ(imageStringAt(view.strings, view.header.stringSize, 0), "hi");
    // Offset 2 is the terminator of "hi", so it reads as an empty string; offset 3 equals the
    // table size and is outside.
    EXPECT_STREQ(imageStringAt(view.strings, view.header.stringSize, 2), "");
    EXPECT_EQ(imageStringAt(view.strings, view.header.stringSize, 3), nullptr);
    EXPECT_EQ(imageStringAt(view.strings, view.header.stringSize, -1), nullptr);

    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(imageMemoryAt(view.memory, view.header.memorySize, 0, &bytes, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(bytes[1], 0xFF);
    ASSERT_TRUE(imageMemoryAt(view.memory, view.header.memorySize, 6, &bytes, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(imageMemoryAt(view.memory, view.header.memorySize, 7, &bytes, &count));
    // Offset 2 falls inside the first entry. The four bytes there mix the end of its count with
    // its data, and the number they make runs past the table.
    EXPECT_FALSE(imageMemoryAt(view.memory, view.header.memorySize, 2, &bytes, &count));
    EXPECT_FALSE(imageMemoryAt(view.memory, view.header.memorySize, -4, &bytes, &count));
}

TEST(ImageLayout, OffsetsFollowFromCountsAndSizes) {
    ImageHeader h;
    h.exportCount = 2;
    h.hostCount = 3;
    h.stringSize = 10;
    h.memorySize = 7;
    h.codeSize = 40;
    ASSERT_TRUE(h.layOut());
    // The tables follow each other without padding: 84 + 2 x 52 = 188, + 3 x 64 = 380, + 10 = 390,
    // + 7 = 397, and the code ends at 437.
    EXPECT_EQ(h.hostOffset, 84u + 104u);
    EXPECT_EQ(h.stringOffset, h.hostOffset + 192u);
    EXPECT_EQ(h.memoryOffset, h.stringOffset + 10u);
    EXPECT_EQ(h.codeOffset, h.memoryOffset + 7u);
    EXPECT_EQ(h.imageLength(), uint64_t{h.codeOffset} + 40u);
    // 397 + 0x7FFFFFFF would still fit in an unsigned 32-bit number, but the layout refuses a
    // length that large.
    h.codeSize = 0x7FFFFFFF;
    EXPECT_FALSE(h.layOut());

    ImageHeader written;
    written.stackCells = 5;
    written.exportCount = 1;
    ASSERT_TRUE(written.layOut());
    uint8_t bytes[84];
    // The filler makes the zeros expected in bytes 60 to 83 proof that write sets them itself.
    std::memset(bytes, 0xAA, sizeof(bytes));
    written.write(bytes);
    for (int i = 60; i < 84; ++i) EXPECT_EQ(bytes[i], 0) << i;
    ImageHeader read;
    read.read(bytes);
    EXPECT_EQ(read.stackCells, 5u);
    EXPECT_EQ(read.hostOffset, 136u);
}

TEST(PoolCanGive, AnswersWithoutOverflowOrAllocation) {
    std::vector<uint8_t> region(4096);
    MemoryPool pool;
    pool.create(region.data(), 4096);
    EXPECT_TRUE(poolCanGive(pool, 0));
    EXPECT_TRUE(poolCanGive(pool, 4096 - 32));
    // One block costs 32 bytes beyond its size, so 4064 is the largest request this region can
    // meet.
    EXPECT_FALSE(poolCanGive(pool, 4096 - 31));
    // Cut to 32 bits, 2^40 would be 0, and 0xFFFFFFFF + 32 would wrap to 31; both would then seem
    // to fit.
    EXPECT_FALSE(poolCanGive(pool, uint64_t{1} << 40));
    EXPECT_FALSE(poolCanGive(pool, 0xFFFFFFFFu));
    // What it promises, allocate gives.
    void* block = pool.allocate(4096 - 32);
    EXPECT_NE(block, nullptr);
    // One live block, from the allocate above: the questions asked before it took nothing.
    EXPECT_EQ(pool.liveCount, 1u);
}

}  // namespace
