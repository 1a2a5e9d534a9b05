// SDL key codes to virtual key numbers (letters and digits by their upper-case character,
// F1 ... F24 from 112, the numeric pad from 96, punctuation by its desktop number).

#include <SDL.h>

#include "platform/key_codes.h"
#include "platform/sdl_backend.h"

namespace {

// Translation goes from SDL's key codes to the numbers of VirtualKey, through sdlVirtualKey alone.
// Letters and digits are computed from their distance to the first of their run, function and
// keypad keys from their position in an ordered array, and the rest are looked up pair by pair.
// The tables are constant, so calls share no changing state and need no order.
constexpr int32_t number(VirtualKey k) {
    return static_cast<int32_t>(k);
}

struct KeyPair {
    SDL_Keycode sdl;
    VirtualKey key;
};

// Several SDL keys may share one number: left and right Shift both become 16, and all three Enter
// keys 13. A number therefore cannot be turned back into one SDL key.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, VirtualKey::Backspace},
    {SDLK_TAB, VirtualKey::Tab},
    {SDLK_RETURN, VirtualKey::Enter},
    {SDLK_KP_ENTER, VirtualKey::Enter},
    {SDLK_RETURN2, VirtualKey::Enter},
    {SDLK_LSHIFT, VirtualKey::Shift},
    {SDLK_RSHIFT, VirtualKey::Shift},
    {SDLK_LCTRL, VirtualKey::Control},
    {SDLK_RCTRL, VirtualKey::Control},
    {SDLK_LALT, VirtualKey::Alt},
    {SDLK_RALT, VirtualKey::Alt},
    {SDLK_PAUSE, VirtualKey::Pause},
    {SDLK_CAPSLOCK, VirtualKey::CapsLock},
    {SDLK_ESCAPE, VirtualKey::Escape},
    {SDLK_SPACE, VirtualKey::Space},
    {SDLK_PAGEUP, VirtualKey::PageUp},
    {SDLK_PAGEDOWN, VirtualKey::PageDown},
    {SDLK_END, VirtualKey::End},
    {SDLK_HOME, VirtualKey::Home},
    {SDLK_LEFT, VirtualKey::Left},
    {SDLK_UP, VirtualKey::Up},
    {SDLK_RIGHT, VirtualKey::Right},
    {SDLK_DOWN, VirtualKey::Down},
    {SDLK_PRINTSCREEN, VirtualKey::PrintScreen},
    {SDLK_INSERT, VirtualKey::Insert},
    {SDLK_DELETE, VirtualKey::Delete},
    {SDLK_KP_MULTIPLY, VirtualKey::Multiply},
    {SDLK_KP_PLUS, VirtualKey::Add},
    {SDLK_KP_MINUS, VirtualKey::Subtract},
    {SDLK_KP_PERIOD, VirtualKey::Decimal},
    {SDLK_KP_DIVIDE, VirtualKey::Divide},
    {SDLK_NUMLOCKCLEAR, VirtualKey::NumLock},
    {SDLK_SCROLLLOCK, VirtualKey::ScrollLock},
    {SDLK_SEMICOLON, VirtualKey::Semicolon},
    {SDLK_EQUALS, VirtualKey::Equals},
    {SDLK_COMMA, VirtualKey::Comma},
    {SDLK_MINUS, VirtualKey::Minus},
    {SDLK_PERIOD, VirtualKey::Period},
    {SDLK_SLASH, VirtualKey::Slash},
    {SDLK_BACKQUOTE, VirtualKey::Backquote},
    {SDLK_LEFTBRACKET, VirtualKey::LeftBracket},
    {SDLK_BACKSLASH, VirtualKey::Backslash},
    {SDLK_RIGHTBRACKET, VirtualKey::RightBracket},
    {SDLK_QUOTE, VirtualKey::Quote},
};

// The index is the digit, so the order matters. SDL places keypad 0 after 9, which rules out the
// plain subtraction used for the main digits.
constexpr SDL_Keycode kPadDigits[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                      SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
// Also ordered by index: F8 stands at 7 and gives 112 + 7 = 119. A table is needed because SDL's
// codes for F12 and F13 are not adjacent.
constexpr SDL_Keycode kFunctionKeys[] = {
    SDLK_F1,  SDLK_F2,  SDLK_F3,  SDLK_F4,  SDLK_F5,  SDLK_F6,  SDLK_F7,  SDLK_F8,
    SDLK_F9,  SDLK_F10, SDLK_F11, SDLK_F12, SDLK_F13, SDLK_F14, SDLK_F15, SDLK_F16,
    SDLK_F17, SDLK_F18, SDLK_F19, SDLK_F20, SDLK_F21, SDLK_F22, SDLK_F23, SDLK_F24};

}  // namespace

int32_t sdlVirtualKey(int32_t keyCode) {
    // SDL names letter keys by their lower-case character, while the virtual numbers follow upper
    // case: 'c' is 99, so 65 + (99 - 97) = 67.
    if (keyCode >= SDLK_a && keyCode <= SDLK_z)
        return number(VirtualKey::LetterA) + (keyCode - SDLK_a);
    if (keyCode >= SDLK_0 && keyCode <= SDLK_9)
        return number(VirtualKey::Digit0) + (keyCode - SDLK_0);
    // The bound must match the length of kFunctionKeys, as the 10 below must match kPadDigits.
    for (int32_t i = 0; i < 24; ++i) {
        if (keyCode == kFunctionKeys[i]) return number(VirtualKey::F1) + i;
    }
    for (int32_t i = 0; i < 10; ++i) {
        if (keyCode == kPadDigits[i]) return number(VirtualKey::Numpad0) + i;
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.sdl == keyCode) return number(pair.key);
    }
    return 0;
}
