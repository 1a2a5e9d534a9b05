#pragma once
// The event mapping: one queued window message becomes zero, one or two UI events (a release
// at the pixel of its press gives a click and then the release). Cursor positions arrive in
// client pixels and leave scaled to the render surface by the factors surface size / window
// size. The mapper keeps the raw position of the last left press; it runs on the frame thread.
//
// Event numbers are the object tree's event types; key codes are the window system's virtual
// key numbers (see key_codes.h).

#include <cstdint>

#include "platform/input_queue.h"

enum MappedEventType : uint32_t {
    MappedCursorMove = 1,
    MappedCursorUp = 2,
    MappedCursorRDown = 3,
    MappedCursorDown = 4,
    MappedCursorRUp = 5,
    MappedCursorWheel = 8,
    MappedCursorClick = 9,
    MappedCursorDrag = 10,
    MappedStringInput = 11,
    MappedKeyDown = 15,
    MappedWindowResize = 19,
    MappedCursorMUp = 24,
    MappedCursorMDown = 25,
};

// One produced event, before it is written into a UiEvent: x and y for cursor events and the
// resize (the new client size), key for KeyDown, text for StringInput, wheelDelta for the wheel.
struct MappedEvent {
    uint32_t type = 0;
    float x = 0;
    float y = 0;
    int32_t key = 0;
    int32_t modifiers = 0;  // KeyDown: keyModifierShift when Shift is held
    const char* text = nullptr;
    float wheelDelta = 0;
};

struct EventMapper {
    int32_t pressX = -1;  // raw position of the last left press; -1, -1 when none
    int32_t pressY = -1;
    char character[2] = {0, 0};  // the text a StringInput points at, until the next character

    // Writes the events of message into out (room for two) and returns their number. sx and sy
    // are surface width / window width and surface height / window height. A message without
    // an event (focus, dropped files, a zero size, an unknown number) gives 0.
    int32_t translate(const InputMessage& message, float sx, float sy, MappedEvent out[2]);
};
