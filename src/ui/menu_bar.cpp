// Menu bar: items, layout, hover and press.

#include "ui/menu_bar.h"

#include <cstring>
#include <new>

#include "graphics/draw.h"
#include "graphics/text_draw.h"

namespace {

// Keeps the items in a linked list and gives them equal absolute rectangles, from which hover,
// press and drawing all work. Each addMenuItem lays out the whole row again; moving the bar alone
// leaves the rectangles where they were until the next add. The bar object itself has size 0, so
// the handlers test the items and not the bar.
MenuBarData* dataOf(UiObject* o) {
    return static_cast<MenuBarData*>(o->data);
}

// Both edges count, so a cursor exactly on the border of two neighbours is inside both; onDown
// then takes the one added first.
bool inside(const MenuItem& item, float cx, float cy) {
    return static_cast<float>(item.x) <= cx && cx <= static_cast<float>(item.x + item.width) &&
           static_cast<float>(item.y) <= cy && cy <= static_cast<float>(item.y + item.height);
}

void layout(UiObject* bar) {
    MenuBarData* d = dataOf(bar);
    int32_t widest = 0, tallest = 0;
    for (MenuItem* item = d->items; item; item = item->next) {
        const TextSize size = measureText(d->font, item->text);
        if (size.width > widest) widest = size.width;
        if (size.height > tallest) tallest = size.height;
    }
    // All items share the width of the longest text plus 38, but at least the minimum: a widest
    // text of 50 gives 88, one of 20 gives 64 instead of 58. This is why all texts are measured
    // before any item is placed.
    const int32_t w = widest + 38 > d->minimumItemWidth ? widest + 38 : d->minimumItemWidth;
    const int32_t h = tallest + 4;
    const UiPoint a = bar->absolutePosition();
    int32_t i = 0;
    for (MenuItem* item = d->items; item; item = item->next, ++i) {
        item->x = static_cast<int32_t>(a.x) + i * w;
        item->y = static_cast<int32_t>(a.y);
        item->width = w;
        item->height = h;
    }
}

void onMove(UiObject* bar, UiEvent e, void*) {
    MenuBarData* d = dataOf(bar);
    if (!d->hoverTracking) return;
    for (MenuItem* item = d->items; item; item = item->next) {
        // Each item is written on every move, so the one the cursor left loses its highlight.
        // Disabled items don't light up.
        item->hovered = item->enabled && inside(*item, e.x(), e.y()) ? 1 : 0;
    }
}

void onDown(UiObject* bar, UiEvent e, void*) {
    MenuBarData* d = dataOf(bar);
    for (MenuItem* item = d->items; item; item = item->next) {
        if (!item->enabled || !inside(*item, e.x(), e.y())) continue;
        // At most one callback runs per press, and the loop does not touch the list after it.
        if (item->callback) item->callback(item->user, d, item, 0);
        return;
    }
}

void render(Surface& s, UiObject* bar, uint32_t) {
    MenuBarData* d = dataOf(bar);
    for (MenuItem* item = d->items; item; item = item->next) {
        if (item->width == 0 || item->height == 0) continue;
        // The far edges are inclusive, hence the - 1: items 88 wide fill columns 0 to 87, then 88
        // to 175.
        fillRect(s, item->x, item->y, item->x + item->width - 1, item->y + item->height - 1,
                 item->hovered ? d->highlight : d->background);
        drawText(s, d->font, item->x + item->width / 2, item->y + item->height / 2, alignCentre,
                 item->text, d->textColor);
    }
}

void freeBar(UiObject* bar) {
    MenuBarData* d = dataOf(bar);
    MenuItem* item = d->items;
    while (item) {
        // Read before the item is freed, since the link lies inside the freed block.
        MenuItem* next = item->next;
        d->pool->free(item);
        item = next;
    }
    d->items = nullptr;
    d->count = 0;
}

}  // namespace

UiObject* createMenuBar(MemoryPool* pool, UiObject* parent, const FontModule* font) {
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, 0, 0, UiMenuBarKind, nullptr, render,
                                       freeBar, nullptr, sizeof(MenuBarData));
    if (!o) return nullptr;
    MenuBarData* d = new (o->data) MenuBarData;
    d->pool = pool;
    d->font = font;
    o->absorbs = 1;
    // Drag shares the move handler, so the highlight also follows the cursor while a button is
    // held.
    if (!o->addHandler(CursorDown, onDown, nullptr) ||
        !o->addHandler(CursorMove, onMove, nullptr) ||
        !o->addHandler(CursorDrag, onMove, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

MenuBarData* menuBarData(UiObject* bar) {
    return bar && bar->kind == UiMenuBarKind ? dataOf(bar) : nullptr;
}

MenuItem* addMenuItem(UiObject* bar, const char* text, MenuItemCallback callback, void* user) {
    MenuBarData* d = menuBarData(bar);
    if (!d) return nullptr;
    void* block = d->pool->allocate(sizeof(MenuItem));
    if (!block) return nullptr;
    MenuItem* item = new (block) MenuItem;
    if (text) {
        size_t n = std::strlen(text);
        // Longer text is cut to 47 bytes. The array starts zeroed, so the byte after the copy ends
        // the string.
        if (n > sizeof item->text - 1) n = sizeof item->text - 1;
        std::memcpy(item->text, text, n);
    }
    item->callback = callback;
    item->user = user;
    if (!d->items) {
        d->items = item;
    } else {
        // Appending at the tail keeps insertion order, which layout turns into left to right.
        MenuItem* last = d->items;
        while (last->next) last = last->next;
        last->next = item;
    }
    ++d->count;
    // A longer text can widen every item, so all of them are placed again.
    layout(bar);
    return item;
}
