#pragma once
// List (kind 6): a vertically scrolling column of equally high rows over an array of caller-owned
// data pointers (the rank table, the battle page's program lists). It keeps only as many row
// objects (kind 7, roots of their own) as fit in its height plus two and binds each one every
// frame to the data item at its position; the caller's row creator decides what a row looks
// like. It tracks the hovered and the selected row, raises ValueChanged with the selected index
// (-1 for none), scrolls with the wheel and its own scroll bar, and draws into an off-screen
// canvas that it copies opaquely onto the target.

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/vector.h"
#include "ui/ui_object.h"

// Builds a fresh row's look (render and update functions, children); returns 0 to abort.
using ListRowCreator = int32_t (*)(MemoryPool* pool, UiObject* row, void* user);

struct ListData {
    int32_t rowWidth = 0;  // width left of the scroll bar
    int32_t rowHeight = 52;
    int32_t scroll = 0;     // content offset in pixels from the top
    int32_t selected = -1;  // selected data index, -1 for none
    int32_t hovered = 0;    // data index under the cursor, -1 for none
    Color color = 0xFFC0C0C0;
    Color background = 0xFF303030;
    Color hoverColor = 0xFF202020;
    Color selectedColor = 0xFF404040;
    Surface canvas;
    uint32_t hoverHighlight = 1;
    uint32_t toggle = 0;  // a press on the selected row deselects it
    Vector rows;          // UiObject pointers of the row objects
    Vector items;         // the caller's data pointers, in display order
    UiObject* scrollBar = nullptr;
    ListRowCreator rowCreator = nullptr;
    void* user = nullptr;
    MemoryPool* pool = nullptr;  // pool of the row objects
};

// A row's data: its list and the data item it shows this frame (null when none).
struct ListRowData {
    UiObject* list = nullptr;
    void* item = nullptr;
    int32_t index = -1;
};

// Null when width or height <= 0 or the pool is exhausted.
UiObject* createList(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                     int32_t height, ListRowCreator rowCreator, void* user);
ListData* listData(UiObject* list);
// The new item's index, or -1 (another kind, or the pool is exhausted).
int32_t listAddItem(UiObject* list, void* item);
// Forgets every item (the caller owns them).
void listClear(UiObject* list);
int32_t listCount(UiObject* list);
void* listItem(UiObject* list, int32_t index);
ListRowData* listRowData(UiObject* row);
