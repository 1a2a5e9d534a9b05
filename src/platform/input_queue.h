#pragma once
// InputQueue: the 32 slots through which the thread that pumps window events hands raw input
// to the frame thread. A slot holds one window message: its number (0 = free) and its two
// parameters, the position/size word and the key/button word.
//
// Shared state: every slot is handed over through its message field alone, without a lock. The
// writer (push, the pumping thread) fills both parameters and then publishes the message number
// with release ordering; the reader (take, the frame thread) sees the number with acquire
// ordering, copies the slot, and frees it by storing 0 last with release ordering. There is
// exactly one writer and one reader.

#include <atomic>
#include <cstdint>

// Window message numbers carried in the slots. The numbers are the desktop window system's
// own, so a slot reads the same whatever backend filled it.
enum WindowMessage : uint32_t {
    MessageSize = 0x0005,       // first = width | height << 16 of the client area
    MessageSetFocus = 0x0007,   // takes a slot, produces no event
    MessageKillFocus = 0x0008,  // takes a slot, produces no event
    MessageKeyDown = 0x0100,    // second = virtual key code, first bit 0 = Shift held
    MessageCharacter = 0x0102,  // second = the character byte
    MessageMouseMove = 0x0200,  // first = x | y << 16 (client pixels); second = buttons held
    MessageLeftDown = 0x0201,   // positions as for a mouse move
    MessageLeftUp = 0x0202,
    MessageRightDown = 0x0204,
    MessageRightUp = 0x0205,
    MessageMiddleDown = 0x0207,
    MessageMiddleUp = 0x0208,
    MessageWheel = 0x020A,  // first = x | y << 16; second = delta << 16 (signed, 120 a notch)
    MessageDroppedFiles = 0x0233,  // takes a slot, produces no event
};

// Bit 0 of a mouse message's second parameter: the left button is held.
constexpr uint64_t kLeftButtonHeld = 0x0001;

// Packs two unsigned 16-bit words the way the position/size parameter holds them.
constexpr uint64_t packWords(uint32_t low, uint32_t high) {
    return (low & 0xFFFFu) | (static_cast<uint64_t>(high & 0xFFFFu) << 16);
}
constexpr uint32_t lowWord(uint64_t v) {
    return static_cast<uint32_t>(v & 0xFFFFu);
}
constexpr uint32_t highWord(uint64_t v) {
    return static_cast<uint32_t>((v >> 16) & 0xFFFFu);
}

struct InputMessage {
    uint32_t message = 0;
    uint64_t first = 0;   // position or size
    uint64_t second = 0;  // key or buttons
};

struct InputQueue {
    static constexpr int32_t kSlots = 32;

    struct Slot {
        std::atomic<uint32_t> message{0};
        uint64_t first = 0;
        uint64_t second = 0;
    };
    Slot slots[kSlots];

    // Writer side: stores the message in the lowest-numbered free slot. False, and the message
    // is lost, when all 32 are taken.
    bool push(uint32_t message, uint64_t first, uint64_t second);
    // Reader side: copies the lowest-numbered occupied slot into out and frees it. False when
    // every slot is free.
    bool take(InputMessage& out);
    // Reader side: true when some slot holds a message (the frame loop at rest looks).
    bool pending() const;
};
