// Scroll bar (drag, page, modal capture while dragging) and scroll area (adopted content,
// bounds, bars, forwarded events, canvas).

#include "ui/scroll.h"

#include <new>

#include "graphics/draw.h"
#include "graphics/text_align.h"
#include "ui/canvas.h"

namespace {

// Provides a bar that converts between a thumb offset and a value, and an area that scrolls its
// children by moving a container object. During a drag the cursor handlers change only the thumb
// offset; renderBar turns it into a value and reports it, and while no drag runs it works the
// other way, from value to offset. The area's bars answer with ValueChanged, whose handlers set
// the container to the negated values. The container is a root of its own, so the area passes
// events, updates, rendering and destruction on to it. layoutScrollArea derives the bar ranges
// from the children and has to run again when these move or change size.
ScrollBarData* barOf(UiObject* o) {
    return static_cast<ScrollBarData*>(o->data);
}

struct BarGeometry {
    float start;   // absolute coordinate where the bar begins along its direction
    float length;  // the bar's length along its direction
};

BarGeometry geometry(UiObject* o, const ScrollBarData& d) {
    const UiPoint a = o->absolutePosition();
    if (d.direction == ScrollVertical) return BarGeometry{a.y, o->height};
    return BarGeometry{a.x, o->width};
}

float along(const ScrollBarData& d, const UiEvent& e) {
    return d.direction == ScrollVertical ? e.y() : e.x();
}

// Returns a reference, so that callers can assign the offset without asking for the direction.
float& thumbOffset(ScrollBarData& d) {
    return d.direction == ScrollVertical ? d.thumbY : d.thumbX;
}

// The value's position as a thumb offset; a bar with an empty range keeps its thumb at the
// start.
float offsetOfValue(const ScrollBarData& d, float length) {
    // Taken in 64 bits, as the distance between two int32_t limits may not fit in 32.
    const int64_t range = static_cast<int64_t>(d.maximum) - d.minimum;
    if (range <= 0) return 0;
    // With length 300, a thumb of 90 and a range of 0 to 700, value 350 gives 210 * 350 / 700 =
    // 105.
    return static_cast<float>(static_cast<double>(length - static_cast<float>(d.thumbSize)) *
                              (static_cast<double>(d.value) - d.minimum) /
                              static_cast<double>(range));
}

void report(UiObject* o, ScrollBarData* d) {
    if (d->value == d->reportedValue) return;
    // Updated before the event goes out, so a handler that leads back here with the same value
    // does not raise it twice.
    d->reportedValue = d->value;
    o->raise(UiEvent::withValue(ValueChanged, d->value));
}

void onBarDown(UiObject* o, UiEvent e, void*) {
    ScrollBarData* d = barOf(o);
    if (!o->contains(e.x(), e.y()) || o->width < 11 || o->height < 10) return;
    const BarGeometry g = geometry(o, *d);
    const float thumbStart =
        g.start + static_cast<float>(static_cast<int32_t>(offsetOfValue(*d, g.length)));
    const float c = along(*d, e);
    // A press on the thumb starts a drag and moves nothing yet; the offset to start from was left
    // by the last idle render.
    if (c >= thumbStart && c <= thumbStart + static_cast<float>(d->thumbSize)) {
        d->grabX = e.x();
        d->grabY = e.y();
        d->released = 0;
        return;
    }
    if (d->style != ScrollBarPaging) return;
    const int64_t range = static_cast<int64_t>(d->maximum) - d->minimum;
    // A page is the range scaled by the thumb's share of the bar: 700 * 90 / 300 = 210, so value
    // 350 goes to 560 or 140. A bar shorter than one pixel would divide by zero and pages by 0
    // instead.
    const int64_t page = g.length >= 1 ? range * d->thumbSize / static_cast<int64_t>(g.length) : 0;
    int64_t value = d->value;
    value += c > thumbStart ? page : -page;
    // Limited to the int32_t range before the cast, then to the bar's own range.
    d->value = clampScrollValue(*d, static_cast<int32_t>(value > INT32_MAX   ? INT32_MAX
                                                         : value < INT32_MIN ? INT32_MIN
                                                                             : value));
    report(o, d);
}

// Serves CursorUp and also CursorMove: a plain move, as opposed to CursorDrag, ends a drag whose
// release did not arrive.
void onBarRelease(UiObject* o, UiEvent, void*) {
    barOf(o)->released = 1;
}

// Changes only the thumb offset; the value and its event follow in the next renderBar.
void onBarDrag(UiObject* o, UiEvent e, void*) {
    ScrollBarData* d = barOf(o);
    if (d->released) return;
    const BarGeometry g = geometry(o, *d);
    const float room = g.length - static_cast<float>(d->thumbSize);
    const float c = along(*d, e);
    if (!(c == c)) return;  // a position that is not a number moves nothing
    float& grab = d->direction == ScrollVertical ? d->grabY : d->grabX;
    float& offset = thumbOffset(*d);
    // Past either end of the bar the thumb goes straight to that end.
    if (c < g.start) {
        offset = 0;
    } else if (c > g.start + g.length) {
        offset = room;
    } else {
        // The thumb moves by the distance since the last event, so it does not jump to the cursor.
        // Storing the new grab point makes each distance count once.
        offset += c - grab;
        grab = c;
        // A thumb longer than the bar makes room negative; testing zero last then leaves the thumb
        // at the start.
        if (offset > room) offset = room;
        if (offset < 0) offset = 0;
    }
}

void renderBar(Surface& s, UiObject* o, uint32_t) {
    ScrollBarData* d = barOf(o);
    if (o->width <= 10 || o->height < 10) return;
    // The owner may have changed the range or the value since the last frame.
    d->value = clampScrollValue(*d, d->value);
    const UiPoint a = o->absolutePosition();
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y);
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    s.fillRaw(x, y, x + w - 1, y + h - 1, d->background);
    const BarGeometry g = geometry(o, *d);
    const float room = g.length - static_cast<float>(d->thumbSize);
    if (!d->released) {
        // The drag holds the modal scope until the release, which is given back in the other
        // branch. The flag test avoids asking for it again each frame.
        if (!o->onModalPath) o->makeModal();
        const int64_t range = static_cast<int64_t>(d->maximum) - d->minimum;
        // The inverse of offsetOfValue: 700 * 105 / 210 gives 350 again. With no room to move, the
        // value is the minimum.
        const double value = room > 0
                                 ? static_cast<double>(range) * thumbOffset(*d) / room + d->minimum
                                 : d->minimum;
        // Bounded while still a double, because casting a value that int32_t cannot hold is
        // undefined.
        const double bounded = value > INT32_MAX   ? INT32_MAX
                               : value < INT32_MIN ? INT32_MIN
                                                   : value;
        d->value = clampScrollValue(*d, static_cast<int32_t>(bounded));
        report(o, d);
    } else {
        if (o->onModalPath) o->clearModalScope();
        // Keeps the thumb in step with values written from outside, such as the list's wheel
        // scrolling.
        thumbOffset(*d) = offsetOfValue(*d, g.length);
    }
    const int32_t off = uiToInt(thumbOffset(*d)), size = d->thumbSize;
    const bool vertical = d->direction == ScrollVertical;
    if (d->style == ScrollBarPaging) {
        frameRect(s, x, y, x + w - 1, y + h - 1, 1, d->color);
        if (vertical) {
            // The thumb sits two pixels inside the bar: offset 105 and size 90 fill rows 107 to
            // 192.
            fillRect(s, x + 2, y + off + 2, x + w - 3, y + off + size - 3, d->color);
        } else {
            fillRect(s, x + off + 2, y + 2, x + off + size - 3, y + h - 3, d->color);
        }
    } else if (vertical) {
        drawLine(s, x + w / 2, y, x + w / 2, y + h - 1, d->color);
        fillRect(s, x, y + off, x + w - 1, y + off + size - 1, d->color);
    } else {
        drawLine(s, x, y + h / 2, x + w - 1, y + h / 2, d->color);
        fillRect(s, x + off, y, x + off + size - 1, y + h - 1, d->color);
    }
}

ScrollAreaData* areaOf(UiObject* o) {
    return static_cast<ScrollAreaData*>(o->data);
}

// Widens b by each visible descendant, adding up the parents' offsets on the way down. A hidden
// object hides its whole subtree from the measurement, and negative sizes count as zero.
void grow(UiBounds& b, const UiObject* first, float ox, float oy) {
    for (const UiObject* c = first; c; c = c->nextSibling) {
        if (!c->visible) continue;
        const float x = ox + c->x, y = oy + c->y;
        const float w = c->width > 0 ? c->width : 0, h = c->height > 0 ? c->height : 0;
        if (x < b.left) b.left = x;
        if (y < b.top) b.top = y;
        if (x + w > b.right) b.right = x + w;
        if (y + h > b.bottom) b.bottom = y + h;
        grow(b, c->firstChild, x, y);
    }
}

int32_t toInt(float v) {
    return uiToInt(v);
}

// One bar against the content's extent along its direction.
void placeBar(UiObject* bar, float side, float start, float end) {
    ScrollBarData* d = barOf(bar);
    const float extent = end - start;
    if (side < extent) {
        bar->visible = 1;
        // A side of 256 over an extent of 1024 gives a thumb of 64; with the content starting at 0
        // the maximum is 768. Content that starts at -50 gets -50 as minimum, so it can be
        // scrolled into view.
        d->thumbSize = toInt(side / extent * side);
        d->minimum = toInt(start);
        d->maximum = toInt(end - side);
    } else {
        bar->visible = 0;
        d->minimum = 0;
        d->maximum = 0;
    }
    d->value = clampScrollValue(*d, d->value);
    // Marks the value as already reported, so a layout raises no ValueChanged; layoutScrollArea
    // moves the container itself.
    d->reportedValue = d->value;
}

// Hands a new child to the container, so that it scrolls while the bars stay fixed. It joins at
// the end of the sibling chain, and the new layout takes its size into account.
void adopt(UiObject* area, UiObject* child) {
    UiObject* container = areaOf(area)->container;
    child->parent = container;
    if (!container->firstChild) {
        container->firstChild = child;
    } else {
        UiObject* last = container->firstChild;
        while (last->nextSibling) last = last->nextSibling;
        last->nextSibling = child;
        child->previousSibling = last;
    }
    layoutScrollArea(area);
}

void onHorizontal(UiObject* bar, UiEvent, void* user) {
    ScrollBarData* d = barOf(bar);
    d->value = clampScrollValue(*d, d->value);
    // The content moves against the value: 100 puts the container at x -100.
    areaOf(static_cast<UiObject*>(user))->container->x = static_cast<float>(-d->value);
}

void onVertical(UiObject* bar, UiEvent, void* user) {
    ScrollBarData* d = barOf(bar);
    d->value = clampScrollValue(*d, d->value);
    areaOf(static_cast<UiObject*>(user))->container->y = static_cast<float>(-d->value);
}

void onAreaEvent(UiObject* area, UiEvent e, void*) {
    switch (e.type) {
        case CursorMove:
        case CursorUp:
        case CursorDown:
        case CursorDrag:
        case Execute: {
            if (!area->contains(e.x(), e.y())) return;
            const UiPoint a = area->absolutePosition();
            // The container's coordinates start at the area's corner, so positions are made
            // relative to it. The types listed here stop when outside the area; others go on
            // unchanged.
            e.setPosition(e.x() - a.x, e.y() - a.y);
            break;
        }
        default:
            break;
    }
    uiDispatch(areaOf(area)->container, e);
}

void updateArea(UiObject* area, uint32_t elapsed) {
    uiUpdatePass(areaOf(area)->container, elapsed);
}

void renderArea(Surface& s, UiObject* area, uint32_t elapsed) {
    ScrollAreaData* d = areaOf(area);
    const int32_t w = static_cast<int32_t>(area->width), h = static_cast<int32_t>(area->height);
    Surface& c = d->canvas;
    if (c.empty() || c.width != w || c.height != h) {
        c.free();
        if (!c.create(area->pool, w, h)) return;
        // A new canvas means a new size, which changes the bars' places and ranges.
        layoutScrollArea(area);
    }
    c.fillRaw(0, 0, w - 1, h - 1, d->background);
    uiRenderPass(c, d->container, elapsed);
    const UiPoint a = area->absolutePosition();
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y);
    compositeCanvas(s, c, x, y);
    if (d->border) {
        fillRect(c, 0, 0, w - 1, 0, d->borderColor);
        fillRect(c, 0, h - 1, w - 1, h - 1, d->borderColor);
        fillRect(c, 0, 1, 0, h - 2, d->borderColor);
        fillRect(c, w - 1, 1, w - 1, h - 2, d->borderColor);
        compositeCanvas(s, c, x, y);
    }
}

void freeArea(UiObject* area) {
    ScrollAreaData* d = areaOf(area);
    // The container has no parent that would destroy it along with the area.
    UiObject::destroy(d->container);
    d->container = nullptr;
    d->canvas.free();
}

}  // namespace

int32_t clampScrollValue(const ScrollBarData& d, int32_t value) {
    // The minimum is applied last, so it wins when the maximum lies below it.
    if (value > d.maximum) value = d.maximum;
    if (value < d.minimum) value = d.minimum;
    return value;
}

UiObject* createScrollBar(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t direction, int32_t style) {
    ScrollBarData initial;
    initial.direction = direction;
    initial.style = style;
    UiObject* o =
        UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y), 0,
                             static_cast<float>(width), static_cast<float>(height), UiScrollBarKind,
                             nullptr, renderBar, nullptr, &initial, sizeof initial);
    if (!o) return nullptr;
    if (!o->addHandler(CursorDown, onBarDown, nullptr) ||
        !o->addHandler(CursorMove, onBarRelease, nullptr) ||
        !o->addHandler(CursorUp, onBarRelease, nullptr) ||
        !o->addHandler(CursorDrag, onBarDrag, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

ScrollBarData* scrollBarData(UiObject* bar) {
    return bar && bar->kind == UiScrollBarKind ? barOf(bar) : nullptr;
}

UiObject* createScrollArea(MemoryPool* pool, UiObject* parent, int32_t width, int32_t height) {
    if (width <= 24 || height <= 24) return nullptr;
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, static_cast<float>(width),
                                       static_cast<float>(height), UiScrollAreaKind, updateArea,
                                       renderArea, freeArea, nullptr, sizeof(ScrollAreaData));
    if (!o) return nullptr;
    ScrollAreaData* d = new (o->data) ScrollAreaData;
    d->container = UiObject::create(pool, nullptr, 0, 0, 0, 0, 0);
    d->horizontalBar = createScrollBar(pool, o, 0, height - 16, 16, 16, ScrollHorizontal, 0);
    d->verticalBar = createScrollBar(pool, o, width - 16, 0, 16, 16, ScrollVertical, 0);
    // The null tests come first, since the handlers are added through the bar pointers.
    if (!d->container || !d->horizontalBar || !d->verticalBar ||
        !o->addHandler(UiAnyEvent, onAreaEvent, nullptr) ||
        !d->horizontalBar->addHandler(ValueChanged, onHorizontal, o) ||
        !d->verticalBar->addHandler(ValueChanged, onVertical, o)) {
        UiObject::destroy(o);
        return nullptr;
    }
    // Installed only after both bars exist, so that they remain children of the area and do not
    // pass through adopt.
    o->adoptChild = adopt;
    layoutScrollArea(o);
    return o;
}

ScrollAreaData* scrollAreaData(UiObject* area) {
    return area && area->kind == UiScrollAreaKind ? areaOf(area) : nullptr;
}

UiBounds scrollContentBounds(UiObject* area) {
    UiBounds b;
    ScrollAreaData* d = scrollAreaData(area);
    // Measures from the container's children with origin (0, 0), so the current scroll position
    // does not shift the result.
    if (d && d->container) grow(b, d->container->firstChild, 0, 0);
    return b;
}

void layoutScrollArea(UiObject* area) {
    ScrollAreaData* d = scrollAreaData(area);
    if (!d) return;
    const UiBounds b = scrollContentBounds(area);
    UiObject* hb = d->horizontalBar;
    UiObject* vb = d->verticalBar;
    // Bar positions are relative to the area: one runs along the bottom edge, the other along the
    // right, each 16 pixels thick.
    hb->x = 0;
    hb->y = area->height - 16;
    hb->width = area->width;
    hb->height = 16;
    placeBar(hb, area->width, b.left, b.right);
    vb->x = area->width - 16;
    vb->y = 0;
    vb->width = 16;
    vb->height = area->height;
    placeBar(vb, area->height, b.top, b.bottom);
    // The view stays where the bars say it is.
    d->container->x = hb->visible ? static_cast<float>(-barOf(hb)->value) : 0;
    d->container->y = vb->visible ? static_cast<float>(-barOf(vb)->value) : 0;
}

void scrollAreaToEnd(UiObject* area) {
    ScrollAreaData* d = scrollAreaData(area);
    if (!d) return;
    const UiBounds b = scrollContentBounds(area);
    const float contentHeight = b.bottom - b.top;
    ScrollBarData* v = barOf(d->verticalBar);
    if (contentHeight > area->height) {
        // Content 1024 high in an area of 256 puts the container at y -768.
        const int32_t distance = toInt(contentHeight - area->height);
        d->container->y = static_cast<float>(-distance);
        // The bar's range dates from the last layoutScrollArea, so lay out first when children
        // have changed. Setting reportedValue as well keeps this jump from raising ValueChanged.
        v->value = clampScrollValue(*v, distance);
        v->reportedValue = v->value;
    } else {
        d->container->y = 0;
    }
}
