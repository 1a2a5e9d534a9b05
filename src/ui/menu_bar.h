#pragma once
// Menu bar (kind 20): the row of equally wide text items along the top of the window, one per
// page. The item under the cursor is highlighted; a left press on an item calls its callback.
// Items are laid out at every add from the bar's absolute position at that time.

#include <cstdint>

#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "ui/ui_object.h"

struct MenuBarData;
struct MenuItem;

// Called as callback(user value, the bar's data, the item, 0).
using MenuItemCallback = void (*)(void* user, MenuBarData* bar, MenuItem* item, int32_t zero);

struct MenuItem {
    char text[48] = {};  // up to 47 bytes
    MenuItemCallback callback = nullptr;
    void* user = nullptr;
    uint32_t enabled = 1;
    int32_t x = 0, y = 0, width = 0, height = 0;  // absolute rectangle, set by layout
    uint32_t hovered = 0;
    MenuItem* next = nullptr;
};

struct MenuBarData {
    MemoryPool* pool = nullptr;
    int32_t minimumItemWidth = 64;
    uint32_t hoverTracking = 1;
    MenuItem* items = nullptr;  // in insertion order
    int32_t count = 0;
    const FontModule* font = nullptr;
    Color background = 0xFF303030;
    Color textColor = 0xFFC0C0C0;
    Color highlight = 0xFF202020;
};

// A bar of size 0 at (0, 0) with the absorbs flag set; null on exhaustion.
UiObject* createMenuBar(MemoryPool* pool, UiObject* parent, const FontModule* font);
MenuBarData* menuBarData(UiObject* bar);
// Appends an item and lays out all items; null on exhaustion or for another kind.
MenuItem* addMenuItem(UiObject* bar, const char* text, MenuItemCallback callback, void* user);
