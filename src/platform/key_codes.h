#pragma once
// Virtual key numbers: the key codes a KeyDown event carries (Enter 13, F8 119, ...). The
// backends map their own key identifiers onto these; the pages compare against the numbers.

#include <cstdint>

enum class VirtualKey : int32_t {
    Backspace = 8,
    Tab = 9,
    Enter = 13,
    Shift = 16,
    Control = 17,
    Alt = 18,
    Pause = 19,
    CapsLock = 20,
    Escape = 27,
    Space = 32,
    PageUp = 33,
    PageDown = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    PrintScreen = 44,
    Insert = 45,
    Delete = 46,
    Digit0 = 48,   // 0 ... 9 are 48 ... 57
    LetterA = 65,  // A ... Z are 65 ... 90
    Numpad0 = 96,  // numeric pad 0 ... 9 are 96 ... 105
    Multiply = 106,
    Add = 107,
    Subtract = 109,
    Decimal = 110,
    Divide = 111,
    F1 = 112,  // F1 ... F24 are 112 ... 135
    F8 = 119,
    NumLock = 144,
    ScrollLock = 145,
    Semicolon = 186,
    Equals = 187,
    Comma = 188,
    Minus = 189,
    Period = 190,
    Slash = 191,
    Backquote = 192,
    LeftBracket = 219,
    Backslash = 220,
    RightBracket = 221,
    Quote = 222,
};
