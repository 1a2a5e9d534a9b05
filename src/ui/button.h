#pragma once
// Push button (kind 8) and bracket button (kind 13): the clickable controls of every page. A
// push button shows by its fill whether the cursor is away, over it or pressing it, raises
// CursorOver and CursorLeave on itself as the cursor enters and leaves, and Execute when the
// left button is released over it after being pressed over it. A bracket button wraps a
// 32-pixel-high push button in four corner brackets that glide in and fade in while the cursor
// is over it; Execute handlers go on its inner button.

#include <cstdint>

#include "graphics/alpha_map.h"
#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "ui/ui_object.h"

enum PushButtonState : int32_t { ButtonHover = 0, ButtonPressed = 1, ButtonNormal = 2 };
enum PushButtonStyle : int32_t { ButtonRectangle = 0, ButtonRounded = 1 };

// The push button's data block. Callers change colours, style, radius, picture and icon by
// writing these fields.
struct PushButtonData {
    uint32_t border = 1;
    Color textColor = 0xFFC0C0C0;  // text, and the tint of the icon
    Color borderColor = 0xFFC0C0C0;
    Color normalColor = 0xFF303030;
    Color hoverColor = 0xFF202020;
    Color pressedColor = 0xFF404040;
    char* text = nullptr;  // the button's own copy, from its pool
    const FontModule* font = nullptr;
    const Surface* picture = nullptr;  // drawn centred when set
    const AlphaMap* icon = nullptr;    // drawn centred and tinted when set and no picture is
    float radius = 8;
    int32_t style = ButtonRectangle;
    int32_t state = ButtonNormal;
};

struct BracketButtonData {
    UiObject* button = nullptr;  // the inner push button, child of the wrapper
    float offset = 0;            // current distance of the brackets from the button's edges
    float farOffset = 8;         // when the cursor is away
    float nearOffset = 3;        // when the cursor is over the wrapper
    Color color = 0xFFC0C0C0;    // its alpha byte is rewritten every frame
    int32_t thickness = 2;
    uint32_t hover = 0;
};

// A push button at (x, y) of the parent; a null text draws none, a null font is the built-in
// font. Null when the pool is exhausted (nothing stays allocated).
UiObject* createPushButton(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                           int32_t height, const char* text, const FontModule* font);
// The button's data, null for another kind.
PushButtonData* pushButtonData(UiObject* button);
// Replaces the text (the block is reused when the new text is not longer). Nothing for a null
// button, a null text or another kind.
void setButtonText(UiObject* button, const char* text);

// A width x 32 wrapper at (0, 0) of the parent (the caller positions it) around its push button.
UiObject* createBracketButton(MemoryPool* pool, UiObject* parent, int32_t width, const char* text,
                              const FontModule* font);
BracketButtonData* bracketButtonData(UiObject* wrapper);
