// Program record: field layout at the fixed offsets, text bounds, checksum, the earlier
// format's conversion and the contestant build into a record.

#include "battle/program_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/checksum.h"
#include "script/machine/bytecode_image.h"

namespace {

// Exercises the fixed-offset battle record: setters write into a cleared record, then raw bytes
// are compared with literal offsets, so a shifted field fails even when its setter and getter
// agree. Later tests cover refused oversize values, the checksum over the sealed bytes and
// conversion from the earlier, smaller format. The build tests compile source from a fresh pool
// into a fresh record and check the image or the refusal.
std::unique_ptr<ProgramRecord> zeroRecord() {
    auto r = std::make_unique<ProgramRecord>();
    r->clear();
    return r;
}

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order. The top
// byte is cast first because shifting a value of 0x80 or more left by 24 would not fit a signed
// int.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(ProgramRecord, FieldsSitAtTheirOffsets) {
    auto r = zeroRecord();
    ASSERT_TRUE(r->setName("alpha"));
    ASSERT_TRUE(r->setAuthor("bea"));
    ASSERT_TRUE(r->setKey("k1"));
    const uint8_t img[3] = {1, 2, 3};
    ASSERT_TRUE(r->setImage(img, 3));
    r->setBattles(-7);
    r->setWins(5);
    r->setScore(2.5f);
    r->setSeed(0xDEADBEEF);
    ASSERT_TRUE(r->setSource("abc", 3));

    EXPECT_STREQ(reinterpret_cast<const char*>(r->bytes + 0), "alpha");
    EXPECT_STREQ(reinterpret_cast<const char*>(r->bytes + 32), "bea");
    EXPECT_STREQ(reinterpret_cast<const char*>(r->bytes + 64), "k1");
    EXPECT_STREQ(reinterpret_cast<const char*>(r->bytes + 9312), "abc");
    EXPECT_EQ(r->bytes[25696], 1);
    // The image field starts at 25696, so its third byte, 3, lands at 25698.
    EXPECT_EQ(r->bytes[25698], 3);
    EXPECT_EQ(le32(r->bytes + 58464), 3u);
    // A negative count is stored in two's complement: -7 must read back as 0xFFFFFFF9.
    EXPECT_EQ(le32(r->bytes + 58468), static_cast<uint32_t>(-7));
    EXPECT_EQ(le32(r->bytes + 58472), 5u);
    EXPECT_EQ(le32(r->bytes + 58476), 0x40200000u);  // 2.5f
    EXPECT_EQ(le32(r->bytes + 58480), 0xDEADBEEFu);
    EXPECT_EQ(r->battles(), -7);
    EXPECT_FLOAT_EQ(r->score(), 2.5f);
    for (uint32_t i = recordReservedOffset; i < recordChecksumOffset; ++i) {
        ASSERT_EQ(r->bytes[i], 0) << i;
    }
}

TEST(ProgramRecord, TextFieldsHoldAtMostThirtyOneBytes) {
    auto r = zeroRecord();
    // With the terminator, 31 characters exactly fill the 32-byte field, so 32 characters is the
    // first length to be refused.
    const std::string max(31, 'x');
    EXPECT_TRUE(r->setName(max.c_str()));
    EXPECT_EQ(std::string(r->name().text), max);
    EXPECT_TRUE(r->textTerminated(recordNameOffset));
    EXPECT_FALSE(r->setName(std::string(32, 'y').c_str()));
    EXPECT_EQ(std::string(r->name().text), max) << "a refused text leaves the field";
    // A field from the wire without its terminator reads as its first 31 bytes.
    std::memset(r->bytes + recordAuthorOffset, 'z', 32);
    EXPECT_FALSE(r->textTerminated(recordAuthorOffset));
    EXPECT_EQ(std::string(r->author().text), std::string(31, 'z'));
    // A shorter text clears what a longer one left behind.
    EXPECT_TRUE(r->setName("ab"));
    // "ab" uses bytes 0 and 1. Byte 30 held the last 'x' of the longer name, so a zero there shows
    // the whole tail was cleared, not just terminated.
    EXPECT_EQ(r->bytes[recordNameOffset + 2], 0);
    EXPECT_EQ(r->bytes[recordNameOffset + 30], 0);
}

TEST(ProgramRecord, SourceAndImageBounds) {
    auto r = zeroRecord();
    const std::string big(recordSourceMax, 'a');
    EXPECT_TRUE(r->setSource(big.data(), recordSourceMax));
    // strlen stops at the first zero byte, so this equality also proves a terminator follows a
    // source of the greatest length.
    EXPECT_EQ(std::strlen(r->source()), recordSourceMax);
    EXPECT_FALSE(r->setSource(big.data(), recordSourceMax + 1));
    std::vector<uint8_t> img(recordImageField + 1, 7);
    EXPECT_TRUE(r->setImage(img.data(), recordImageField));
    EXPECT_EQ(r->imageSize(), recordImageField);
    EXPECT_FALSE(r->setImage(img.data(), recordImageField + 1));
    // The refused call must leave the size set by the accepted one.
    EXPECT_EQ(r->imageSize(), recordImageField);
}

TEST(ProgramRecord, ChecksumCoversEverythingBeforeIt) {
    auto r = zeroRecord();
    r->setName("n");
    r->seal();
    EXPECT_TRUE(r->checksumRight());
    EXPECT_EQ(r->storedChecksum(), crc32(r->bytes, 59504));
    // The probes are the first name byte, the first source byte, the last seed byte (58480 + 3)
    // and the last byte the checksum covers. XOR with 1 undoes itself, so the second flip restores
    // the record before the next probe.
    for (uint32_t at : {0u, 9312u, 58483u, 59503u}) {
        r->bytes[at] ^= 1;
        EXPECT_FALSE(r->checksumRight()) << at;
        r->bytes[at] ^= 1;
    }
    EXPECT_TRUE(r->checksumRight());
    r->stripForClient();
    EXPECT_EQ(r->key().text[0], 0);
}

TEST(ProgramRecord, PictureTakesSurfaceBytesInOrder) {
    std::vector<uint8_t> region(1 << 16);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    Surface s;
    ASSERT_TRUE(s.create(&pool, 48, 48));
    s.pixels[0] = makeColor(1, 2, 3, 4);
    s.pixels[48 * 48 - 1] = makeColor(9, 8, 7, 6);
    auto r = zeroRecord();
    ASSERT_TRUE(r->setPicture(s));
    EXPECT_EQ(0, std::memcmp(r->picture(), "\x01\x02\x03\x04", 4));
    // A picture is 48 * 48 * 4 = 9216 bytes, so its last pixel starts at 9212.
    EXPECT_EQ(0, std::memcmp(r->picture() + 9212, "\x09\x08\x07\x06", 4));
    Surface other;
    // One column short is enough for a refusal: the surface must match the picture's dimensions,
    // not merely fit inside them.
    ASSERT_TRUE(other.create(&pool, 47, 48));
    EXPECT_FALSE(r->setPicture(other));
}

TEST(EarlierRecord, ConvertsFieldsAndSeals) {
    // The zero fill also terminates the three text fields, whose bytes are copied in below without
    // a terminator.
    std::vector<uint8_t> old(earlierRecordSize, 0);
    std::memcpy(old.data(), "oldname", 7);
    std::memcpy(old.data() + 32, "oldauthor", 9);
    std::memcpy(old.data() + 64, "oldkey", 6);
    old[96] = 0x11;             // picture
    old[9312] = 'S';            // source
    old[25696] = 'Q';           // image
    // The earlier image field holds 16384 bytes, so it ends right where the size field begins:
    // 25696 + 16384 = 42080.
    old[25696 + 16383] = 0x5A;  // last image byte of the earlier field
    old[42080] = 0x34;          // image size 0x1234
    old[42081] = 0x12;
    old[42084] = 9;                                                      // battles
    old[42088] = 4;                                                      // wins
    // A non-zero filler makes a stray copy visible: any of these bytes reaching the score, seed or
    // reserved area would break the zero checks below.
    for (uint32_t i = 42092; i < earlierRecordSize; ++i) old[i] = 0xEE;  // not carried

    const EarlierRecordView view{old.data()};
    EXPECT_EQ(std::string(view.name().text), "oldname");
    EXPECT_EQ(view.imageSize(), 0x1234u);
    EXPECT_EQ(view.battles(), 9);
    EXPECT_EQ(view.wins(), 4);

    auto r = zeroRecord();
    ASSERT_TRUE(convertEarlierRecord(old.data(), earlierRecordSize, *r));
    EXPECT_EQ(std::string(r->name().text), "oldname");
    EXPECT_EQ(std::string(r->author().text), "oldauthor");
    EXPECT_EQ(std::string(r->key().text), "oldkey");
    EXPECT_EQ(r->picture()[0], 0x11);
    EXPECT_EQ(r->source()[0], 'S');
    EXPECT_EQ(r->image()[0], 'Q');
    EXPECT_EQ(r->image()[16383], 0x5A);
    EXPECT_EQ(r->imageSize(), 0x1234u);
    EXPECT_EQ(r->battles(), 9);
    EXPECT_EQ(r->wins(), 4);
    EXPECT_EQ(r->score(), 0.0f);
    EXPECT_EQ(r->seed(), 0u);
    // Everything after the 16384 carried image bytes must be zero. The loop skips image size,
    // battles and wins, which hold converted values and were compared above.
    for (uint32_t i = 25696 + 16384; i < recordChecksumOffset; ++i) {
        if (i >= recordImageSizeOffset && i < recordScoreOffset) continue;
        ASSERT_EQ(r->bytes[i], 0) << i;
    }
    EXPECT_TRUE(r->checksumRight());

    EXPECT_FALSE(convertEarlierRecord(old.data(), earlierRecordSize - 1, *r));
    // Byte 0 held the 'o' of "oldname" after the good conversion, so a refused conversion does not
    // leave the previous name in the target.
    EXPECT_EQ(r->bytes[0], 0);
}

// Keeps the region, pool and record as members so that a test can inspect them after build()
// returns. The pool hands out memory from the region, so the region must stay in place while the
// pool is in use.
class RecordBuildTest : public ::testing::Test {
protected:
    RecordBuild build(const std::string& source) {
        // The previous build's pool marked the region for the sanitizer.
        if (!region.empty()) {
            MemoryPool::releaseRegion(region.data(), static_cast<uint32_t>(region.size()));
        }
        // The region is filled before the pool is created on it, since the pool works on the
        // pointer it is given here. A new record each time keeps one case's result out of the
        // next.
        region.assign(recordBuildPoolSize, 0);
        pool.create(region.data(), recordBuildPoolSize);
        record = zeroRecord();
        BuildJob job;
        RecordBuild b = buildRecordProgram(*record, source.c_str(),
                                           static_cast<uint32_t>(source.size()), pool, job);
        stage = job.failedStage;
        return b;
    }
    std::vector<uint8_t> region;
    MemoryPool pool;
    std::unique_ptr<ProgramRecord> record;
    BuildStage stage = BuildStageNone;
};

TEST_F(RecordBuildTest, ABotBuildsIntoTheImageField) {
    const std::string source =
        "#name \"main\"\n#include \"stdlib.h\"\nvoid main() { MoveRight(); }\n";
    RecordBuild b = build(source);
    // Stops the test on failure, because the checks below read the header of an image that would
    // not exist.
    ASSERT_EQ(b.outcome, RecordBuilt);
    EXPECT_GT(record->imageSize(), 84u);
    EXPECT_EQ(0, std::memcmp(record->image(), "QASM", 4));
    EXPECT_EQ(std::string(record->source()), source);
    // The image carries its own checksum, little-endian, right after the four-byte tag.
    EXPECT_EQ(imageChecksum(record->image(), record->imageSize()), le32(record->image() + 4));
    // Everything the build took went back to the pool.
    EXPECT_EQ(pool.liveCount, 0u);
}

// Each row fails at a different check: source length, compilation, then two limits on programs
// that do compile. Rows with a null key skip the key comparison.
TEST_F(RecordBuildTest, FailuresInTheJoinPagesOrder) {
    struct Case {
        std::string source;
        RecordBuildOutcome outcome;
        const char* key;
    };
    const std::vector<Case> cases = {
        {std::string(16384, ' '), RecordSourceTooLarge, nullptr},
        {"#name \"main\"\nvoid main() { x = ; }\n", RecordCompileFailed, nullptr},
        {"#name \"main\"\nvoid main() { string s = \"hi\"; }\n", RecordLimitBroken,
         "join.quarnscript limit"},
        {"#name \"main\"\nint g[1100];\nvoid main() { g[0] = 1; }\n", RecordLimitBroken,
         "join.heap overflow"},
    };
    for (const Case& c : cases) {
        RecordBuild b = build(c.source);
        // The first row is 16384 spaces, so the failure message is cut to 60 characters.
        EXPECT_EQ(b.outcome, c.outcome) << c.source.substr(0, 60);
        if (c.key != nullptr) {
            // EXPECT_STREQ alone would not stop the loop, so a missing key ends the test here.
            ASSERT_NE(b.limitKey, nullptr);
            EXPECT_STREQ(b.limitKey, c.key);
        }
        EXPECT_EQ(record->imageSize(), 0u) << "a refused build leaves the record";
    }
}

}  // namespace
