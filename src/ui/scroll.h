#pragma once
// Scroll bar (kind 5) and scroll area (kind 10). A scroll bar holds an integer value between a
// minimum and a maximum, shown by a thumb that can be dragged or paged; while its thumb is
// dragged it makes itself modal and so takes every event until the button is released. A
// scroll area is a viewport onto an inner tree that may be larger than it: children created
// under it go into its inner container, which it draws into an off-screen canvas; scroll bars
// appear only when the content overflows, and cursor events reach the content in the area's
// own coordinates. Lists, the console and the file browser are built on these.

#include <cstdint>

#include "graphics/surface.h"
#include "ui/ui_object.h"

enum ScrollDirection : int32_t { ScrollHorizontal = 0, ScrollVertical = 1 };
enum ScrollBarLook : int32_t { ScrollBarPaging = 0, ScrollBarSlider = 1 };

// Callers set minimum, maximum, value and thumb size by writing these fields.
struct ScrollBarData {
    int32_t direction = ScrollHorizontal;
    int32_t style = ScrollBarPaging;  // 0 frame, inset thumb and paging; 1 slider
    uint32_t released = 1;            // 0 while the thumb is being dragged
    float grabX = 0, grabY = 0;
    float thumbX = 0, thumbY = 0;  // thumb offset from the bar's start along the direction
    int32_t minimum = 0, maximum = 100;
    int32_t reportedValue = 0;  // value last announced with ValueChanged
    int32_t value = 0;
    int32_t thumbSize = 16;
    Color color = 0xFFC0C0C0;
    Color background = 0xFF303030;
};

struct ScrollAreaData {
    uint32_t border = 1;
    Surface canvas;
    Color background = 0;  // transparent
    Color borderColor = 0xFF000000;
    UiObject* container = nullptr;  // a root owned by the area; children go here
    UiObject* horizontalBar = nullptr;
    UiObject* verticalBar = nullptr;
};

UiObject* createScrollBar(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t direction, int32_t style);
ScrollBarData* scrollBarData(UiObject* bar);
// The value clamped into the bar's range.
int32_t clampScrollValue(const ScrollBarData& d, int32_t value);

// A width x height area at (0, 0); null when a side is 24 or less.
UiObject* createScrollArea(MemoryPool* pool, UiObject* parent, int32_t width, int32_t height);
ScrollAreaData* scrollAreaData(UiObject* area);
// Places the bars from the content's bounds (shown only where the content overflows).
void layoutScrollArea(UiObject* area);
// Moves the content so that its bottom is in view (or to the top when it fits).
void scrollAreaToEnd(UiObject* area);

// The union of the visible objects' rectangles in the container's tree, relative to the
// container, the container's own origin included.
struct UiBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};
UiBounds scrollContentBounds(UiObject* area);
