// The event mapping: each window message and the events it gives, the click rule, scaling.

#include "platform/event_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/key_codes.h"

namespace {

// A copy of the fields compared here, since feed reuses its event array for the next message.
struct Produced {
    uint32_t type;
    float x;
    float y;
};

// Runs the messages through one mapper in order, so a press is remembered until its release. The
// scale factors apply to the whole sequence.
std::vector<Produced> feed(EventMapper& mapper, std::vector<InputMessage> messages, float sx = 1,
                           float sy = 1) {
    std::vector<Produced> out;
    for (const InputMessage& m : messages) {
        // Two slots, because a release on the press pixel gives both a click and an up event.
        MappedEvent e[2];
        int32_t n = mapper.translate(m, sx, sy, e);
        for (int32_t i = 0; i < n; ++i) out.push_back({e[i].type, e[i].x, e[i].y});
    }
    return out;
}

// Packs a position into the message's first parameter. The second carries the held buttons for a
// move or the turn for a wheel message.
InputMessage at(uint32_t message, uint32_t x, uint32_t y, uint64_t second = 0) {
    return {message, packWords(x, y), second};
}

std::vector<uint32_t> types(const std::vector<Produced>& p) {
    std::vector<uint32_t> t;
    for (const Produced& e : p) t.push_back(e.type);
    return t;
}

TEST(EventMapping, MessagesAndTheirEvents) {
    // A click comes before the up event of the same release, and only if the release is on the
    // press pixel. The press is used up by that click, so a repeated release gives just an up
    // event. The release with no press is at 0, 0 so that a zeroed press position can't pass for a
    // real one. A size with either side zero gives no resize, and an unknown message number gives
    // nothing.
    struct Case {
        const char* name;
        std::vector<InputMessage> messages;
        std::vector<uint32_t> events;
    } cases[] = {
        {"click without moving",
         {at(MessageLeftDown, 10, 20), at(MessageLeftUp, 10, 20)},
         {MappedCursorDown, MappedCursorClick, MappedCursorUp}},
        {"release on another pixel",
         {at(MessageLeftDown, 10, 20), at(MessageLeftUp, 11, 20)},
         {MappedCursorDown, MappedCursorUp}},
        {"a second release at the press pixel is no second click",
         {at(MessageLeftDown, 5, 5), at(MessageLeftUp, 5, 5), at(MessageLeftUp, 5, 5)},
         {MappedCursorDown, MappedCursorClick, MappedCursorUp, MappedCursorUp}},
        {"release with no press", {at(MessageLeftUp, 0, 0)}, {MappedCursorUp}},
        {"move up and with the left button held",
         {at(MessageMouseMove, 1, 1), at(MessageMouseMove, 2, 2, kLeftButtonHeld)},
         {MappedCursorMove, MappedCursorDrag}},
        {"right and middle buttons",
         {at(MessageRightDown, 1, 1), at(MessageRightUp, 1, 1), at(MessageMiddleDown, 1, 1),
          at(MessageMiddleUp, 1, 1)},
         {MappedCursorRDown, MappedCursorRUp, MappedCursorMDown, MappedCursorMUp}},
        {"a window minimised to zero size",
         {at(MessageSize, 0, 0), at(MessageSize, 800, 0), at(MessageSize, 0, 600)},
         {}},
        {"focus and dropped files take a slot and give nothing",
         {{MessageSetFocus, 0, 0},
          {MessageKillFocus, 0, 0},
          {MessageDroppedFiles, 0, 0},
          {0x1234, 0, 0}},
         {}},
        {"resize, key and character",
         {at(MessageSize, 600, 400), {MessageKeyDown, 0, 119}, {MessageCharacter, 0, 'a'}},
         {MappedWindowResize, MappedKeyDown, MappedStringInput}},
    };
    for (const Case& c : cases) {
        // A new mapper for each case, so no press is carried over from the one before.
        EventMapper mapper;
        EXPECT_EQ(types(feed(mapper, c.messages)), c.events) << c.name;
    }
}

TEST(EventMapping, HalfSizeWindowDoublesPositions) {
    // A window resized to 600 x 400 over the 1200 x 800 surface: scale 2.
    EventMapper mapper;
    auto out =
        feed(mapper, {at(MessageLeftDown, 300, 200), at(MessageLeftUp, 300, 200)}, 2.0f, 2.0f);
    ASSERT_EQ(out.size(), 3u);
    // The click is scaled like the down and up events around it: 300 * 2 and 200 * 2.
    for (const Produced& e : out) {
        EXPECT_FLOAT_EQ(e.x, 600.0f);
        EXPECT_FLOAT_EQ(e.y, 400.0f);
    }
}

TEST(EventMapping, ResizeCarriesTheClientSizeUnscaled) {
    EventMapper mapper;
    MappedEvent e[2];
    // The factors of 2 are passed on purpose: they must leave 1024 x 768 as it is.
    ASSERT_EQ(mapper.translate(at(MessageSize, 1024, 768), 2.0f, 2.0f, e), 1);
    EXPECT_FLOAT_EQ(e[0].x, 1024.0f);
    EXPECT_FLOAT_EQ(e[0].y, 768.0f);
}

TEST(EventMapping, KeyCharacterAndWheelPayloads) {
    EventMapper mapper;
    MappedEvent e[2];
    ASSERT_EQ(mapper.translate({MessageKeyDown, 0, static_cast<uint64_t>(VirtualKey::F8)}, 1, 1, e),
              1);
    EXPECT_EQ(e[0].key, 119);

    ASSERT_EQ(mapper.translate({MessageCharacter, 0, 8}, 1, 1, e), 1);
    ASSERT_NE(e[0].text, nullptr);
    // The text is the character followed by a zero byte. Control characters such as 8, backspace,
    // are delivered as text too.
    EXPECT_EQ(e[0].text[0], 8);
    EXPECT_EQ(e[0].text[1], 0);

    // The turn is a signed 16-bit value, tested down to its lowest, and is passed on without
    // dividing by the usual 120 step.
    struct Wheel {
        int16_t delta;
        float expected;
    } wheels[] = {{120, 120.0f}, {-120, -120.0f}, {-32768, -32768.0f}, {240, 240.0f}};
    for (const Wheel& w : wheels) {
        // The cast to uint16_t comes first: -120 becomes 0xFF88. Widening it directly would set
        // the upper 16 bits as well, outside the word being packed.
        InputMessage m = at(MessageWheel, 100, 50,
                            packWords(0, static_cast<uint32_t>(static_cast<uint16_t>(w.delta))));
        // Different factors for x and y would expose swapped axes: 100 * 0.5 is 50 and 50 * 2 is
        // 100. The turn is not scaled.
        ASSERT_EQ(mapper.translate(m, 0.5f, 2.0f, e), 1);
        EXPECT_EQ(e[0].type, MappedCursorWheel);
        EXPECT_FLOAT_EQ(e[0].wheelDelta, w.expected);
        EXPECT_FLOAT_EQ(e[0].x, 50.0f);  // the wheel is at the cursor, scaled like it
        EXPECT_FLOAT_EQ(e[0].y, 100.0f);
    }
}

}  // namespace
