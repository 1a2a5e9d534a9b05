// The event mapping table: which window message gives which UI events, and the click rule
// (a release on the raw pixel of the press gives a click just before the release).

#include "platform/event_mapping.h"

namespace {

MappedEvent cursorEvent(uint32_t type, const InputMessage& message, float sx, float sy) {
    MappedEvent e;
    e.type = type;
    e.x = static_cast<float>(lowWord(message.first)) * sx;
    e.y = static_cast<float>(highWord(message.first)) * sy;
    return e;
}

}  // namespace

int32_t EventMapper::translate(const InputMessage& message, float sx, float sy,
                               MappedEvent out[2]) {
    switch (message.message) {
        case MessageSize: {
            uint32_t w = lowWord(message.first);
            uint32_t h = highWord(message.first);
            if (w == 0 || h == 0) return 0;  // minimised
            out[0] = MappedEvent();
            out[0].type = MappedWindowResize;
            out[0].x = static_cast<float>(w);
            out[0].y = static_cast<float>(h);
            return 1;
        }
        case MessageKeyDown:
            out[0] = MappedEvent();
            out[0].type = MappedKeyDown;
            out[0].key = static_cast<int32_t>(static_cast<uint32_t>(message.second));
            // The key message's first parameter carries the modifiers held (bit 0: Shift).
            out[0].modifiers = static_cast<int32_t>(message.first & 1u);
            return 1;
        case MessageCharacter:
            character[0] = static_cast<char>(message.second & 0xFFu);
            character[1] = 0;
            out[0] = MappedEvent();
            out[0].type = MappedStringInput;
            out[0].text = character;
            return 1;
        case MessageMouseMove:
            out[0] = cursorEvent(
                (message.second & kLeftButtonHeld) != 0 ? MappedCursorDrag : MappedCursorMove,
                message, sx, sy);
            return 1;
        case MessageLeftDown:
            out[0] = cursorEvent(MappedCursorDown, message, sx, sy);
            pressX = static_cast<int32_t>(lowWord(message.first));
            pressY = static_cast<int32_t>(highWord(message.first));
            return 1;
        case MessageLeftUp: {
            int32_t n = 0;
            if (static_cast<int32_t>(lowWord(message.first)) == pressX &&
                static_cast<int32_t>(highWord(message.first)) == pressY) {
                out[n++] = cursorEvent(MappedCursorClick, message, sx, sy);
                pressX = -1;
                pressY = -1;
            }
            out[n++] = cursorEvent(MappedCursorUp, message, sx, sy);
            return n;
        }
        case MessageRightDown:
            out[0] = cursorEvent(MappedCursorRDown, message, sx, sy);
            return 1;
        case MessageRightUp:
            out[0] = cursorEvent(MappedCursorRUp, message, sx, sy);
            return 1;
        case MessageMiddleDown:
            out[0] = cursorEvent(MappedCursorMDown, message, sx, sy);
            return 1;
        case MessageMiddleUp:
            out[0] = cursorEvent(MappedCursorMUp, message, sx, sy);
            return 1;
        case MessageWheel:
            // The backends report the wheel at the cursor in client pixels, so the position
            // scales like any other cursor position.
            out[0] = cursorEvent(MappedCursorWheel, message, sx, sy);
            out[0].wheelDelta = static_cast<float>(static_cast<int16_t>(highWord(message.second)));
            return 1;
        default:
            return 0;  // focus, dropped files and anything unknown
    }
}
