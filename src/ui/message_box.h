#pragma once
// Message box (kind 26): the modal, full-window banner of every page. It covers the render
// surface with its overlay colour, opens a black band across the middle of the window in two
// phases (a line growing from the centre, then the band opening, 240 ms in all), writes its
// message in white on the band and offers an OK button, optionally Cancel and a one-line input.
// It is created once per page, hidden, and shown again with a new text when needed; OK, Cancel
// or Enter in the input close it with the animation run backward and call the owner's callback;
// the keys work too: Enter as OK, Esc as close (Cancel when the box offers it).

#include <cstdint>

#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "ui/ui_object.h"

// Called as callback(box, an Execute event with zero payload, user value, box).
using MessageBoxCallback = void (*)(UiObject* box, UiEvent event, void* user, UiObject* sameBox);

constexpr int32_t messageBoxOpenTime = 240;  // milliseconds of the opening animation

struct MessageBoxData {
    int32_t progress = 0;   // animation time in milliseconds, 0 ... 240
    uint32_t closing = 0;   // the animation runs backward
    uint32_t inverted = 0;  // band white, text black
    int32_t lineHeight = 10;
    int32_t bandHeight = 200;
    MessageBoxCallback okCallback = nullptr;
    MessageBoxCallback cancelCallback = nullptr;
    void* user = nullptr;
    char text[256] = {};
    const FontModule* font = nullptr;
    UiObject* okButton = nullptr;
    UiObject* cancelButton = nullptr;
    UiObject* input = nullptr;   // edit box, hidden at creation
    Color overlay = 0xFF303030;  // whole-window fill; alpha 0 turns it off
};

// The box (0 x 0 at (0, 0), invisible) with its buttons and input; null on exhaustion.
UiObject* createMessageBox(MemoryPool* pool, UiObject* parent, const FontModule* font);
MessageBoxData* messageBoxData(UiObject* box);
// Restarts the opening animation, shows the text with OK only, clears the OK callback and the
// user value, and makes the box visible and modal.
void showMessage(UiObject* box, const char* text);
// As showMessage without any button or input (the owner closes the box itself); the animation
// restarts only when the box was hidden.
void showNotice(UiObject* box, const char* text);
// Ends the box's modality, hides its buttons and input and runs the closing animation.
void closeMessageBox(UiObject* box);
