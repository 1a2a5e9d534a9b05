#pragma once
// Console (kind 44): the server page's log, built from a scroll area. Every printed message
// becomes a green text block line, at most 128 lines are kept (the oldest go first) and the view
// follows the newest line. An input line below the last line, shown while input is enabled,
// raises Execute on the console with the entered text on Enter.

#include <cstdint>

#include "graphics/font_module.h"
#include "runtime/vector.h"
#include "ui/ui_object.h"

struct ConsoleLine {
    int32_t number = 0;
    UiObject* block = nullptr;  // text block inside the area
};

struct ConsoleData {
    UiObject* area = nullptr;   // scroll area of the console's size
    UiObject* input = nullptr;  // edit box inside the area
    int32_t maximumLines = 128;
    uint32_t followNewest = 1;  // printing scrolls the view to the newest line
    Vector lines;               // ConsoleLine entries, oldest first
    uint32_t inputEnabled = 0;
    int32_t nextLine = 1;
    const FontModule* font = nullptr;
};

constexpr Color consoleGreen = 0xFF00FF00;

UiObject* createConsole(MemoryPool* pool, UiObject* parent, int32_t width, int32_t height,
                        const FontModule* font);
ConsoleData* consoleData(UiObject* console);
// Appends a line; returns its text block, null on exhaustion or for another kind.
UiObject* consolePrint(UiObject* console, const char* text);
// Removes every line.
void consoleClear(UiObject* console);
// Drops the oldest lines beyond the maximum and stacks the rest from y = 10 down.
void layoutConsole(UiObject* console);
