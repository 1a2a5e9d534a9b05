// List: row picking, selection and toggling, wheel and bar scrolling, the row pool and binding,
// the canvas render.

#include "ui/list.h"

#include <new>

#include "graphics/draw.h"
#include "ui/scroll.h"

namespace {

// Draws an arbitrarily long array of items with a small pool of row objects that is bound afresh
// in each render. The cursor handlers turn positions into data indices and change only the scroll,
// hover and selection fields; renderList then clamps the scroll, binds and updates the rows,
// paints them into the canvas and copies that to the target. The scroll offset lives both in the
// list and in its bar: the wheel and the render push it to the bar, and a drag or page press on
// the bar comes back through onBarChanged. Rows have no parent, so passes, events and destruction
// reach them only through the functions here.
constexpr int32_t barWidth = 18;

ListData* dataOf(UiObject* o) {
    return static_cast<ListData*>(o->data);
}

// A height of zero or less counts as 1, because indexAt, fillRowPool and renderList divide by the
// result.
int32_t rowHeightOf(const ListData& d) {
    return d.rowHeight > 0 ? d.rowHeight : 1;
}

// Computed in 64 bits: 50 million items of 52 pixels make 2.6 billion, more than an int32_t holds.
int64_t contentHeight(const ListData& d) {
    return static_cast<int64_t>(d.items.count) * rowHeightOf(d);
}

// While the content fits there is no bar, and the full width belongs to the rows. Otherwise the
// last 18 pixels count as bar: in a 300 wide list at x 0, cursor 283 is over it and 282 is not.
bool overBar(UiObject* o, const ListData& d, float cx) {
    if (contentHeight(d) <= static_cast<int64_t>(o->height)) return false;
    const UiPoint a = o->absolutePosition();
    return cx > a.x + o->width - barWidth;
}

// The data index at cursor y, -1 when none.
int32_t indexAt(UiObject* o, const ListData& d, float cy) {
    const UiPoint a = o->absolutePosition();
    // Adding the scroll turns a position in the view into one in the content: scroll 60 and a
    // cursor 50 below the top give 110, which is index 2 with rows of 52.
    const int64_t offset = uiToInt(static_cast<float>(d.scroll) + cy - a.y);
    const int64_t index = offset / rowHeightOf(d);
    // Integer division truncates towards zero, so an offset of -10 would pass for index 0 without
    // the sign test. Space below the last item also gives -1.
    return offset >= 0 && index < d.items.count ? static_cast<int32_t>(index) : -1;
}

void select(UiObject* o, ListData* d, int32_t index) {
    // Stored before the event goes out, so a handler that reads the list finds the new index.
    d->selected = index;
    o->raise(UiEvent::withValue(ValueChanged, index));
}

void onMove(UiObject* o, UiEvent e, void*) {
    ListData* d = dataOf(o);
    // Cleared first, so that leaving the list or moving onto the bar drops the highlight.
    d->hovered = -1;
    if (o->contains(e.x(), e.y()) && !overBar(o, *d, e.x())) d->hovered = indexAt(o, *d, e.y());
}

void onDown(UiObject* o, UiEvent e, void*) {
    ListData* d = dataOf(o);
    if (!o->contains(e.x(), e.y()) || overBar(o, *d, e.x())) return;
    const int32_t index = indexAt(o, *d, e.y());
    // A press below the last item yields -1: it clears an existing selection even when toggle is
    // off, and does nothing when none is selected.
    if (index == d->selected) {
        if (d->toggle && d->selected != -1) select(o, d, -1);
        return;
    }
    select(o, d, index);
}

void onRightDown(UiObject* o, UiEvent e, void*) {
    ListData* d = dataOf(o);
    if (o->contains(e.x(), e.y()) && d->selected != -1) select(o, d, -1);
}

void onWheel(UiObject* o, UiEvent e, void*) {
    ListData* d = dataOf(o);
    if (!o->contains(e.x(), e.y())) return;
    // A wheel delta of 120 moves the view 24 pixels towards the top; a negative delta moves it
    // down.
    int64_t scroll = static_cast<int64_t>(d->scroll) - uiToInt(e.wheelDelta) / 5;
    const int64_t end = contentHeight(*d) - static_cast<int64_t>(o->height);
    // The upper limit comes first because it is negative for short content: two rows of 52 in a
    // height of 300 give -196, which the second test lifts to 0.
    if (scroll > end) scroll = end;
    if (scroll < 0) scroll = 0;
    d->scroll = static_cast<int32_t>(scroll);
    ScrollBarData* bar = scrollBarData(d->scrollBar);
    // Written straight into the bar, without raising ValueChanged. The bar's range dates from the
    // last render, and renderList sets range and value again.
    if (bar) bar->value = clampScrollValue(*bar, d->scroll);
}

void onBarChanged(UiObject* bar, UiEvent, void* user) {
    ScrollBarData* b = scrollBarData(bar);
    dataOf(static_cast<UiObject*>(user))->scroll = clampScrollValue(*b, b->value);
}

void passOn(UiObject* o, UiEvent e, void*) {
    ListData* d = dataOf(o);
    switch (e.type) {
        case CursorMove:
        case CursorUp:
        case CursorRDown:
        case CursorDown:
        case CursorRUp:
        case CursorDrag:
        case CursorWheel: {
            if (!o->contains(e.x(), e.y())) return;
            const UiPoint a = o->absolutePosition();
            // Rows are roots placed from (0, 0) of the canvas, so cursor positions must be made
            // relative to the list. Cursor events outside the list stop above, while other event
            // types go on to the rows unchanged.
            e.setPosition(e.x() - a.x, e.y() - a.y);
            break;
        }
        default:
            break;
    }
    for (int32_t i = 0; i < d->rows.count; ++i) uiDispatch(*d->rows.item<UiObject*>(i), e);
}

// Rows are not children of the list, so they have to be destroyed one by one. The vector keeps its
// storage for the next fill; freeList releases it.
void deleteRows(ListData* d) {
    for (int32_t i = 0; i < d->rows.count; ++i) UiObject::destroy(*d->rows.item<UiObject*>(i));
    d->rows.count = 0;
}

// Makes the row pool match the height; false when a row could not be made this frame.
bool fillRowPool(UiObject* o, ListData* d) {
    // The extra two cover rows cut off at both edges. Height 300 with rows of 52 gives 5.77 + 2,
    // so 7 rows: at scroll 40 the view shows 12 pixels of one row, five whole rows and part of a
    // seventh.
    const int32_t wanted =
        static_cast<int32_t>(o->height / static_cast<float>(rowHeightOf(*d)) + 2);
    if (d->rows.count == wanted) return true;
    deleteRows(d);
    for (int32_t i = 0; i < wanted; ++i) {
        ListRowData rowData{o, nullptr, -1};
        UiObject* row = UiObject::createWith(d->pool, nullptr, 0, 0, 0, o->width,
                                             static_cast<float>(rowHeightOf(*d)), UiListRowKind,
                                             nullptr, nullptr, nullptr, &rowData, sizeof rowData);
        // The rows made so far stay in the pool. Their count differs from the wanted one, so the
        // next frame deletes them and starts again.
        if (!row) return false;
        // A row that did not get into the vector is out of reach of deleteRows and must be
        // destroyed here.
        if (!d->rows.push(&row)) {
            UiObject::destroy(row);
            return false;
        }
        if (d->rowCreator && !d->rowCreator(d->pool, row, d->user)) return false;
    }
    return true;
}

void renderList(Surface& s, UiObject* o, uint32_t elapsed) {
    ListData* d = dataOf(o);
    if (!fillRowPool(o, d)) return;
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    const int32_t rowHeight = rowHeightOf(*d);
    const int64_t content = contentHeight(*d);
    UiObject* barObject = d->scrollBar;
    ScrollBarData* bar = scrollBarData(barObject);
    if (content > h) {
        barObject->visible = 1;
        barObject->x = static_cast<float>(w - barWidth);
        barObject->y = 0;
        barObject->height = o->height;
        // The thumb takes the share of the bar that the view takes of the content: 300 * 300 /
        // 1000 gives 90 pixels. The minimum of 32 keeps it large enough to grab in long lists.
        const int64_t thumb = static_cast<int64_t>(h) * h / content;
        bar->thumbSize = static_cast<int32_t>(thumb > 32 ? thumb : 32);
        // With this range the bar's value is the pixel offset itself, so onBarChanged can take it
        // over without scaling.
        bar->maximum = static_cast<int32_t>(content - h);
        bar->background = d->background;
        bar->color = d->color;
    } else {
        barObject->visible = 0;
    }
    // A list that shrank keeps its view inside the content.
    const int64_t end = content > h ? content - h : 0;
    if (d->scroll > end) d->scroll = static_cast<int32_t>(end);
    if (d->scroll < 0) d->scroll = 0;
    // Must follow the new maximum above, or the value would be clamped to the previous frame's
    // range.
    if (content > h) bar->value = clampScrollValue(*bar, d->scroll);
    const int32_t first = d->scroll / rowHeight;
    for (int32_t i = 0; i < d->rows.count; ++i) {
        UiObject* row = *d->rows.item<UiObject*>(i);
        ListRowData* r = static_cast<ListRowData*>(row->data);
        row->x = 0;
        // The first row starts above the view by the part already scrolled past: scroll 60 with
        // rows of 52 makes first 1 and puts the rows at -8, 44, 96 and so on.
        row->y = static_cast<float>(-(d->scroll % rowHeight) + i * rowHeight);
        row->width = o->width;
        const int64_t index = static_cast<int64_t>(first) + i;
        if (index < d->items.count) {
            r->item = *d->items.item<void*>(static_cast<int32_t>(index));
            r->index = static_cast<int32_t>(index);
            uiUpdatePass(row, elapsed);
        } else {
            // A null item marks a row past the end of the data; the drawing loop below skips it,
            // and it gets no update pass.
            r->item = nullptr;
            r->index = -1;
        }
    }
    Surface& c = d->canvas;
    // The canvas follows the object's size. If a new one can't be made, this frame draws nothing
    // and the next one tries again.
    if (c.empty() || c.width != w || c.height != h) {
        c.free();
        if (!c.create(o->pool, w, h)) return;
    }
    c.fillRaw(0, 0, w - 1, h - 1, d->background);
    for (int32_t i = 0; i < d->rows.count; ++i) {
        UiObject* row = *d->rows.item<UiObject*>(i);
        ListRowData* r = static_cast<ListRowData*>(row->data);
        const int32_t top = static_cast<int32_t>(row->y), bottom = top + rowHeight - 1;
        if (!r->item || bottom < 0 || top >= h) continue;
        const bool selected = r->index == d->selected;
        if (d->hoverHighlight && r->index == d->hovered) {
            // Selection wins over hover, so a selected row keeps its colour under the cursor.
            fillRect(c, 0, top, w - 1, bottom, selected ? d->selectedColor : d->hoverColor);
        } else if (selected) {
            fillRect(c, 0, top, w - 1, bottom, d->selectedColor);
        }
        uiRenderPass(c, row, elapsed);
    }
    // The frame is drawn after the rows, which would otherwise paint over it.
    fillRect(c, 0, 0, w - 1, 0, d->color);
    fillRect(c, 0, h - 1, w - 1, h - 1, d->color);
    fillRect(c, 0, 1, 0, h - 2, d->color);
    fillRect(c, w - 1, 1, w - 1, h - 2, d->color);
    const UiPoint a = o->absolutePosition();
    s.copyRaw(c, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y));
}

void freeList(UiObject* o) {
    // The rows must go before their vector is released, as deleteRows reads the pointers from it.
    ListData* d = dataOf(o);
    deleteRows(d);
    d->rows.release();
    d->items.release();
    d->canvas.free();
}

}  // namespace

UiObject* createList(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                     int32_t height, ListRowCreator rowCreator, void* user) {
    if (width <= 0 || height <= 0) return nullptr;
    UiObject* o =
        UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y), 0,
                             static_cast<float>(width), static_cast<float>(height), UiListKind,
                             nullptr, renderList, freeList, nullptr, sizeof(ListData));
    if (!o) return nullptr;
    // Gives the raw data block its default values, which the steps below and freeList rely on.
    ListData* d = new (o->data) ListData;
    d->rowWidth = width - barWidth;
    d->rowCreator = rowCreator;
    d->user = user;
    d->pool = pool;
    bool ok = d->canvas.create(pool, width, height) && d->rows.init(pool, sizeof(UiObject*), 64) &&
              d->items.init(pool, sizeof(void*), 32);
    if (ok) {
        d->scrollBar = createScrollBar(pool, o, width - barWidth, 0, barWidth, height,
                                       ScrollVertical, ScrollBarPaging);
    }
    // The chain stops at the first failure, so the scroll bar is used only after its null test.
    ok = ok && d->scrollBar && o->addHandler(CursorWheel, onWheel, nullptr) &&
         o->addHandler(CursorDown, onDown, nullptr) &&
         o->addHandler(CursorRDown, onRightDown, nullptr) &&
         o->addHandler(CursorMove, onMove, nullptr) &&
         d->scrollBar->addHandler(ValueChanged, onBarChanged, o) &&
         o->addHandler(UiAnyEvent, passOn, nullptr);
    if (!ok) {
        UiObject::destroy(o);
        return nullptr;
    }
    // Hidden until renderList finds content higher than the list.
    d->scrollBar->visible = 0;
    return o;
}

ListData* listData(UiObject* list) {
    return list && list->kind == UiListKind ? dataOf(list) : nullptr;
}

int32_t listAddItem(UiObject* list, void* item) {
    ListData* d = listData(list);
    if (!d || !d->items.push(&item)) return -1;
    return d->items.count - 1;
}

void listClear(UiObject* list) {
    ListData* d = listData(list);
    // The selected index stays and no event is raised; the next render brings the scroll back to
    // 0. Until then the rows still hold the old item pointers.
    if (d) d->items.count = 0;
}

int32_t listCount(UiObject* list) {
    ListData* d = listData(list);
    return d ? d->items.count : 0;
}

void* listItem(UiObject* list, int32_t index) {
    ListData* d = listData(list);
    // Null also comes back for a valid index whose stored pointer is null; compare with listCount
    // to tell the two apart.
    if (!d || index < 0 || index >= d->items.count) return nullptr;
    return *d->items.item<void*>(index);
}

ListRowData* listRowData(UiObject* row) {
    return row && row->kind == UiListRowKind ? static_cast<ListRowData*>(row->data) : nullptr;
}
