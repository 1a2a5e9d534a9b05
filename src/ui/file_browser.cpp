// File browser: reading a directory through the host, navigation, selection and the dialog's
// drawing.

#include "ui/file_browser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/draw.h"
#include "graphics/text_draw.h"
#include "graphics/texture.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/edit_box.h"
#include "ui/file_browser_icons.h"
#include "ui/scroll.h"
#include "ui/text_widgets.h"

namespace {

// Pixel sizes shared by the creation code and the drawing. The top row spends margin + buttonWidth
// + margin = 92 pixels on each side of the address line.
constexpr int32_t buttonWidth = 76, rowHeight = 32, margin = 8;

// Casts without looking at the kind, so it may only be given a file browser. The callbacks
// registered by createFileBrowser meet that, and outside callers go through fileBrowserData, which
// checks.
FileBrowserData* dataOf(UiObject* o) {
    return static_cast<FileBrowserData*>(o->data);
}

// Typed addresses may use either slash, so both count wherever a path is split or joined. The code
// itself only ever adds '/'.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The entry list's rectangle in absolute coordinates.
struct ListRect {
    float left, top, right, bottom;
};

// Computed from the current position and size on each call, so hit testing and drawing follow a
// browser that was moved or resized. On a browser less than 144 pixels high bottom lies above top,
// and callers must expect that.
ListRect listRect(UiObject* o) {
    const UiPoint a = o->absolutePosition();
    return ListRect{a.x, a.y + fileBrowserListTop, a.x + o->width - fileBrowserListRight,
                    a.y + o->height - fileBrowserListBottom};
}

// Scroll offset in pixels, not in entries. It is clamped on reading because the stored value may
// lie outside the bar's current range.
int32_t scrollOf(FileBrowserData* d) {
    ScrollBarData* bar = scrollBarData(d->scrollBar);
    return bar ? clampScrollValue(*bar, bar->value) : 0;
}

// The entry under the cursor, -1 when none.
int32_t entryAt(UiObject* o, float cx, float cy) {
    FileBrowserData* d = dataOf(o);
    const ListRect r = listRect(o);
    if (cx < r.left || cx > r.right || cy < r.top || cy > r.bottom) return -1;
    // Adding the scroll offset turns a position in the view into one in the whole list. With a
    // scroll of 50, a cursor 100 pixels below the top gives 150, and 150 / 38 is entry 3.
    const int64_t offset = static_cast<int64_t>(uiToInt(cy - r.top)) + scrollOf(d);
    const int64_t index = offset / fileBrowserEntryHeight;
    // The index check rejects the blank space under the last entry of a short list.
    return offset >= 0 && index < d->count ? static_cast<int32_t>(index) : -1;
}

// Bar range and thumb from the entry count; the bar shows only when the entries overflow.
void placeScrollBar(UiObject* o) {
    FileBrowserData* d = dataOf(o);
    UiObject* barObject = d->scrollBar;
    ScrollBarData* bar = scrollBarData(barObject);
    // A browser 400 high leaves 400 - 48 - 96 = 256 pixels for the list. Twenty entries need 760,
    // so the maximum is 504 and the thumb 256 * 256 / 760 = 86.
    const int32_t listHeight =
        static_cast<int32_t>(o->height) - fileBrowserListTop - fileBrowserListBottom;
    barObject->x = o->width - fileBrowserListRight + 4;
    barObject->y = fileBrowserListTop;
    barObject->width = 16;
    barObject->height = static_cast<float>(listHeight > 0 ? listHeight : 0);
    const int64_t content = static_cast<int64_t>(d->count) * fileBrowserEntryHeight;
    if (listHeight > 0 && content > listHeight) {
        barObject->visible = 1;
        bar->maximum = static_cast<int32_t>(content - listHeight);
        const int64_t thumb = static_cast<int64_t>(listHeight) * listHeight / content;
        // The thumb shrinks as the list grows, so it is held at 24 pixels. With 100 entries the
        // proportional size would be only 17.
        bar->thumbSize = static_cast<int32_t>(thumb > 24 ? thumb : 24);
    } else {
        barObject->visible = 0;
        bar->maximum = 0;
    }
    bar->minimum = 0;
    // Clamped after the new range is set: a shorter list or a taller browser can leave the old
    // value past the end.
    bar->value = clampScrollValue(*bar, bar->value);
}

// Folds only A to Z and leaves other bytes alone, so the order of names does not depend on a
// locale.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names in the order a reader expects: letters without regard to case; names that differ only
// in case keep one fixed order among themselves.
bool nameBefore(const FileBrowserEntry& a, const FileBrowserEntry& b) {
    const char* p = a.name;
    const char* q = b.name;
    // Testing only *p for the end is enough: if b ends first, its zero byte differs from a's
    // letter and stops the loop.
    while (*p && lowerAscii(*p) == lowerAscii(*q)) {
        ++p;
        ++q;
    }
    // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed. A
    // name that is a prefix of the other comes first, its zero byte being the smallest.
    const auto x = static_cast<unsigned char>(lowerAscii(*p));
    const auto y = static_cast<unsigned char>(lowerAscii(*q));
    if (x != y) return x < y;
    return std::strcmp(a.name, b.name) < 0;
}

// Takes up to room entries of one kind from the host into the entry table, sorted by name.
// False when the host says the directory cannot be read (a negative count).
bool readEntries(FileBrowserData* d, MemoryPool* pool, const char* path, bool directories) {
    const int32_t room = fileBrowserMaxEntries - d->count;
    const FileBrowserHost& h = d->host;
    // A host that lacks either function of a pair gets an empty group, not the unreadable notice.
    if (directories ? !h.countDirectories || !h.listDirectories : !h.countFiles || !h.listFiles) {
        return true;
    }
    int32_t wanted =
        directories ? h.countDirectories(path, d->directoryFilter) : h.countFiles(path);
    if (wanted < 0) return false;
    // Whatever does not fit is dropped silently. After 1000 directories, at most 24 files are
    // still taken.
    if (wanted > room) wanted = room;
    if (wanted <= 0) return true;
    auto* names = static_cast<char(*)[fileBrowserNameSize]>(
        pool->allocate(static_cast<uint32_t>(wanted) * fileBrowserNameSize));
    // Without memory for the names the group stays empty, and the directory still counts as
    // readable.
    if (!names) return true;
    // A slot that the host reports as written but leaves untouched then reads as an empty name
    // instead of stray memory.
    std::memset(names, 0, static_cast<size_t>(wanted) * fileBrowserNameSize);
    int32_t written = directories ? h.listDirectories(path, wanted, names, d->directoryFilter)
                                  : h.listFiles(path, wanted, names);
    // Keeps the copy inside the temporary block even if the host returns more than it was allowed.
    // A negative return adds no entries.
    if (written > wanted) written = wanted;
    const int32_t first = d->count;
    for (int32_t i = 0; i < written; ++i) {
        FileBrowserEntry& e = d->entries[d->count++];
        std::memcpy(e.name, names[i], fileBrowserNameSize);
        // Cuts off a name that fills its slot without a terminator, since sorting and drawing read
        // up to the zero byte.
        e.name[fileBrowserNameSize - 1] = 0;
        e.directory = directories ? 1 : 0;
        e.selected = 0;
        e.hovered = 0;
    }
    pool->free(names);
    // Sorts only the range added by this call, which keeps the directories ahead of the files.
    std::sort(d->entries + first, d->entries + d->count, nameBefore);
    return true;
}

// Rewrites every flag, so the previous entry loses its highlight, and a cursor outside the list
// (index -1) clears them all.
void onMove(UiObject* o, UiEvent e, void*) {
    FileBrowserData* d = dataOf(o);
    const int32_t index = entryAt(o, e.x(), e.y());
    for (int32_t i = 0; i < d->count; ++i) d->entries[i].hovered = i == index ? 1 : 0;
}

void onWheel(UiObject* o, UiEvent e, void*) {
    FileBrowserData* d = dataOf(o);
    const ListRect r = listRect(o);
    if (e.x() < r.left || e.x() > r.right || e.y() < r.top || e.y() > r.bottom) return;
    ScrollBarData* bar = scrollBarData(d->scrollBar);
    // A delta of 120 moves the list by one entry, 38 pixels. Multiplying before dividing keeps
    // smaller deltas: 60 gives 19 pixels instead of 0.
    const int64_t step = static_cast<int64_t>(uiToInt(e.wheelDelta)) * fileBrowserEntryHeight / 120;
    // A positive delta moves towards the top, hence the subtraction. The sum is done in 64 bits
    // and limited to the bar's range before it is stored back.
    int64_t value = static_cast<int64_t>(bar->value) - step;
    if (value > bar->maximum) value = bar->maximum;
    if (value < bar->minimum) value = bar->minimum;
    bar->value = static_cast<int32_t>(value);
}

// Joins the address line and name in a temporary string, then opens the result. "C:/maps" and
// "old" give "C:/maps/old", and an address ending in a slash gets no second one.
void openDirectory(UiObject* o, const char* name) {
    FileBrowserData* d = dataOf(o);
    DynString path;
    if (!path.init(o->pool) || !path.set(editText(d->address))) {
        path.free();
        return;
    }
    if (path.length == 0 || !isSeparator(path.buffer[path.length - 1])) path.appendChar('/');
    path.append(name);
    openFileBrowserPath(o, path.text());
    path.free();
}

void onDown(UiObject* o, UiEvent e, void*) {
    FileBrowserData* d = dataOf(o);
    const int32_t index = entryAt(o, e.x(), e.y());
    if (index < 0) return;
    FileBrowserEntry& entry = d->entries[index];
    // A press on a directory that is already selected opens it. There is no time limit between the
    // two presses.
    if (entry.selected && entry.directory) {
        // The name is copied out first because opening the directory refills the table that entry
        // refers to. For the same reason the function returns at once and does not touch entry
        // again.
        char name[fileBrowserNameSize];
        std::memcpy(name, entry.name, sizeof name);
        openDirectory(o, name);
        return;
    }
    for (int32_t i = 0; i < d->count; ++i) d->entries[i].selected = 0;
    entry.selected = 1;
    // A directory empties the file name line, which lets fileBrowserSelectedPath fall back to the
    // selected entry. A file's name can still be edited before Ok.
    setEditText(d->name, entry.directory ? "" : entry.name);
}

// Sits on the browser rather than on the address box, so it checks the focus itself: Enter in the
// file name line must not reload the list.
void onKey(UiObject* o, UiEvent e, void*) {
    FileBrowserData* d = dataOf(o);
    EditBoxData* address = editBoxData(d->address);
    if (e.value() == KeyEnter && address && address->focused) refreshFileBrowser(o);
}

// The button handlers get the pressed button as their object, so the browser travels as the user
// pointer given to addHandler.
UiObject* browserOf(void* user) {
    return static_cast<UiObject*>(user);
}

// Cuts the address at its last separator and reloads. "C:/games/maps/" first loses its final slash
// from the search, then is cut at index 8 and leaves "C:/games".
void onBack(UiObject*, UiEvent, void* user) {
    UiObject* o = browserOf(user);
    FileBrowserData* d = dataOf(o);
    EditBoxData* address = editBoxData(d->address);
    DynString& text = address->text;
    // A trailing separator names the same directory; the one before it is the parent's.
    int32_t end = text.length;
    if (end > 1 && isSeparator(text.buffer[end - 1])) --end;
    int32_t cut = -1;
    for (int32_t i = end - 1; i >= 0; --i) {
        if (isSeparator(text.buffer[i])) {
            cut = i;
            break;
        }
    }
    // An address without a parent part, such as "C:/", stays as it is and is not reloaded.
    if (cut < 0) return;
    // The text is shortened in place, so the terminator, the length and the caret must change
    // together. A caret left past the new end would point outside the text.
    text.buffer[cut] = 0;
    text.length = cut;
    address->caret = cut;
    updateEditScroll(d->address);
    refreshFileBrowser(o);
}

void onGo(UiObject*, UiEvent, void* user) {
    refreshFileBrowser(browserOf(user));
}

void onOk(UiObject*, UiEvent, void* user) {
    UiObject* o = browserOf(user);
    // The event is raised before result is stored, so a handler should go by the event it received
    // and not by result.
    o->raise(UiEvent::of(Execute));
    dataOf(o)->result = FileBrowserChosen;
    o->close();
}

void onCancel(UiObject*, UiEvent, void* user) {
    UiObject* o = browserOf(user);
    o->raise(UiEvent::of(Closed));
    dataOf(o)->result = FileBrowserCancelled;
    o->close();
}

void render(Surface& s, UiObject* o, uint32_t) {
    FileBrowserData* d = dataOf(o);
    // Runs on every draw so that the bar follows a changed size or entry count before the scroll
    // offset is read below.
    placeScrollBar(o);
    const UiPoint a = o->absolutePosition();
    const int32_t x = static_cast<int32_t>(a.x), y = static_cast<int32_t>(a.y);
    const int32_t w = static_cast<int32_t>(o->width), h = static_cast<int32_t>(o->height);
    fillRoundedRect(s, x, y, x + w - 1, y + h - 1, 6, d->background);
    frameRoundedRect(s, x, y, x + w - 1, y + h - 1, 6, 1, d->frameColor);

    const ListRect r = listRect(o);
    const int32_t left = static_cast<int32_t>(r.left) + margin;
    const int32_t top = static_cast<int32_t>(r.top), right = static_cast<int32_t>(r.right);
    const int32_t bottom = static_cast<int32_t>(r.bottom);
    // At the minimum height of 128 the margins leave 128 - 48 - 96 = -16 pixels, so only the frame
    // is drawn. This return comes before the clip is changed and has nothing to restore.
    if (bottom <= top) return;
    fillRect(s, left, top, right, bottom, d->listBackground);
    frameRect(s, left, top, right, bottom, 1, d->frameColor);

    const int32_t saved[4] = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    // One pixel inside the frame, so that partly scrolled rows cannot paint over it.
    s.setClip(left + 1, top + 1, right - 1, bottom - 1);
    if (d->unreadable) {
        drawText(s, d->font, left + 16, top + fileBrowserEntryHeight / 2, alignMiddleLeft,
                 d->unreadableNotice, d->noticeColor);
    }
    const int32_t scroll = scrollOf(d);
    // Starts at the first row that is still partly visible. A scroll of 50 gives row 1, drawn 12
    // pixels above the list's top and cut by the clip.
    const int32_t first = scroll / fileBrowserEntryHeight;
    for (int32_t i = first; i < d->count; ++i) {
        const int32_t entryTop = top + i * fileBrowserEntryHeight - scroll;
        if (entryTop > bottom) break;
        const int32_t entryBottom = entryTop + fileBrowserEntryHeight - 1;
        const FileBrowserEntry& e = d->entries[i];
        // Selection takes precedence over hovering, so a selected row does not change under the
        // cursor.
        if (e.selected) {
            fillRect(s, left + 1, entryTop, right - 1, entryBottom, d->selectedColor);
            fillRect(s, left + 1, entryTop, left + 3, entryBottom, d->accentColor);
        } else if (e.hovered) {
            fillRect(s, left + 1, entryTop, right - 1, entryBottom, d->hoverColor);
        }
        const AlphaMap& icon = e.directory ? d->folderIcon : d->fileIcon;
        const int32_t middle = entryTop + fileBrowserEntryHeight / 2;
        // Centres the icon in a column 24 pixels wide, so icons of different widths line up and
        // the names all start at left + 50.
        drawIcon(s, icon, left + 14 + (24 - icon.width) / 2, middle - icon.height / 2,
                 e.directory ? d->folderColor : d->fileColor);
        drawText(s, d->font, left + 50, middle, alignMiddleLeft, e.name, d->textColor);
        // A line in the browser's background colour on the row's last pixel row separates it from
        // the next. It is drawn last, over the selection or hover fill.
        fillRect(s, left + 1, entryBottom, right - 1, entryBottom, d->background);
    }
    s.setClip(saved[0], saved[1], saved[2], saved[3]);
}

// Releases just the two icons loaded at creation. The font, the notice text and the filter are
// borrowed pointers and stay with their owners.
void freeBrowser(UiObject* o) {
    FileBrowserData* d = dataOf(o);
    d->folderIcon.free();
    d->fileIcon.free();
}

}  // namespace

UiObject* createFileBrowser(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                            int32_t height, const FontModule* font, const FileBrowserHost& host,
                            const char* initialPath) {
    // At 256 pixels the address line still gets 256 - 2 * 92 = 72 pixels between its two buttons.
    if (width < 256) width = 256;
    if (height < 128) height = 128;
    UiObject* o = UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y),
                                       0, static_cast<float>(width), static_cast<float>(height),
                                       UiFileBrowserKind, nullptr, render, freeBrowser, nullptr,
                                       sizeof(FileBrowserData));
    if (!o) return nullptr;
    // createWith was given no initial contents, so the data is constructed in place before any
    // field is assigned.
    FileBrowserData* d = new (o->data) FileBrowserData;
    d->host = host;
    d->font = font;
    // Until Ok is pressed, the result reads as cancelled.
    d->result = FileBrowserCancelled;
    d->background = 0xFF262626;
    d->listBackground = 0xFF1C1C1C;
    d->frameColor = 0xFF5A5A5A;
    d->textColor = 0xFFD8D8D8;
    d->hoverColor = 0xFF2E2E2E;
    d->selectedColor = 0xFF454545;
    d->folderColor = 0xFF40B8E8;
    d->fileColor = 0xFFB0B0B0;
    d->accentColor = 0xFF40B8E8;
    d->noticeColor = 0xFF6080F0;
    d->unreadableNotice = "This folder does not exist or cannot be read.";
    const int32_t nameTop = height - 88, buttonTop = height - 44;
    const int32_t addressWidth = width - 2 * (margin + buttonWidth + margin);
    // The chain stops at the first part that fails, leaving the later pointers unassigned. At a
    // width of 600 the address line runs from 92 to 508 and "Go->" starts at 516.
    bool ok =
        loadAlphaMap(pool, folderIconData, sizeof folderIconData, d->folderIcon) &&
        loadAlphaMap(pool, fileIconData, sizeof fileIconData, d->fileIcon) &&
        (d->back =
             createPushButton(pool, o, margin, margin, buttonWidth, rowHeight, "<-Back", font)) &&
        (d->address = createEditBox(pool, o, margin + buttonWidth + margin, margin, addressWidth,
                                    rowHeight, font)) &&
        (d->go = createPushButton(pool, o, width - margin - buttonWidth, margin, buttonWidth,
                                  rowHeight, "Go->", font)) &&
        (d->nameCaption = createTextBox(pool, o, "File name", font, 0xFFC0C0C0)) &&
        (d->name = createEditBox(pool, o, margin + 100, nameTop, width - 2 * margin - 100,
                                 rowHeight, font)) &&
        (d->ok = createPushButton(pool, o, width - 2 * (buttonWidth + margin + 12), buttonTop,
                                  buttonWidth + 12, rowHeight, "Ok", font)) &&
        (d->cancel = createPushButton(pool, o, width - buttonWidth - 12 - margin, buttonTop,
                                      buttonWidth + 12, rowHeight, "Cancel", font)) &&
        (d->scrollBar = createScrollBar(pool, o, 0, 0, 16, 16, ScrollVertical, ScrollBarPaging));
    // Testing ok first keeps the handler calls away from buttons that were not created. The
    // buttons' handlers get o as their user pointer, which browserOf turns back into the browser.
    ok = ok && o->addHandler(CursorMove, onMove, nullptr) &&
         o->addHandler(CursorWheel, onWheel, nullptr) &&
         o->addHandler(CursorDown, onDown, nullptr) && o->addHandler(KeyDown, onKey, nullptr) &&
         d->back->addHandler(Execute, onBack, o) && d->go->addHandler(Execute, onGo, o) &&
         d->ok->addHandler(Execute, onOk, o) && d->cancel->addHandler(Execute, onCancel, o);
    if (!ok) {
        UiObject::destroy(o);
        return nullptr;
    }
    d->nameCaption->x = margin;
    d->nameCaption->y = static_cast<float>(nameTop);
    d->nameCaption->width = 96;
    d->nameCaption->height = rowHeight;
    ScrollBarData* bar = scrollBarData(d->scrollBar);
    bar->background = d->listBackground;
    bar->color = 0xFF808080;
    // Only fills in the line. The host is not asked for entries until refreshFileBrowser or
    // openFileBrowserPath is called.
    setEditText(d->address, initialPath ? initialPath : "");
    placeScrollBar(o);
    o->visible = 0;
    return o;
}

// Gives null for a null object or one of another kind. The other public functions rely on this to
// ignore a wrong object.
FileBrowserData* fileBrowserData(UiObject* browser) {
    return browser && browser->kind == UiFileBrowserKind ? dataOf(browser) : nullptr;
}

void refreshFileBrowser(UiObject* browser) {
    FileBrowserData* d = fileBrowserData(browser);
    if (!d) return;
    // Must come first, because readEntries appends at count and works out the free room from it.
    d->count = 0;
    const char* path = editText(d->address);
    // Directories first, then files, each group in name order.
    d->unreadable =
        readEntries(d, browser->pool, path, true) && readEntries(d, browser->pool, path, false) ? 0
                                                                                                : 1;
    // A failure while reading the files also discards the directories already taken, so the notice
    // never shares the list with entries.
    if (d->unreadable) d->count = 0;
    scrollBarData(d->scrollBar)->value = 0;
    placeScrollBar(browser);
}

void openFileBrowserPath(UiObject* browser, const char* path) {
    FileBrowserData* d = fileBrowserData(browser);
    if (!d || !path) return;
    setEditText(d->address, path);
    refreshFileBrowser(browser);
}

// With "C:/maps" in the address line and "a.txt" as the name, out becomes "C:/maps/a.txt". When
// there is no name, out is left untouched.
bool fileBrowserSelectedPath(UiObject* browser, DynString& out) {
    FileBrowserData* d = fileBrowserData(browser);
    if (!d) return false;
    const char* name = editText(d->name);
    if (!*name) {
        // Needs no early exit, since onDown leaves at most one entry selected.
        for (int32_t i = 0; i < d->count; ++i) {
            if (d->entries[i].selected) name = d->entries[i].name;
        }
    }
    if (!*name) return false;
    const char* address = editText(d->address);
    const size_t n = std::strlen(address);
    if (!out.set(address)) return false;
    // An empty address also gets the slash, so the name alone becomes "/name".
    if (n == 0 || !isSeparator(address[n - 1])) out.appendChar('/');
    return out.append(name);
}
