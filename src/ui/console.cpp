// Console: printed lines as text blocks in a scroll area, the 128-line limit, the input line.

#include "ui/console.h"

#include <cstring>
#include <new>

#include "ui/edit_box.h"
#include "ui/scroll.h"
#include "ui/text_widgets.h"

namespace {

// Keeps a log as text blocks stacked inside a scroll area, with an edit box placed under the last
// one. Printing, clearing and entering a line all end in layoutConsole, which trims old lines,
// restacks the rest and scrolls to the end when asked. The area's handlers receive the console as
// their user pointer, and the renderer carries size and input visibility over to the children.
ConsoleData* dataOf(UiObject* o) {
    return static_cast<ConsoleData*>(o->data);
}

void onKeyDown(UiObject*, UiEvent e, void* user) {
    UiObject* console = static_cast<UiObject*>(user);
    ConsoleData* d = dataOf(console);
    if (e.value() != KeyEnter || !d->input->visible) return;
    // Raised before the input is cleared, because handlers are given the edit box's text.
    console->raise(UiEvent::withPointer(Execute, editText(d->input)));
    setEditText(d->input, "");
    d->input->close();
    // Overwrites whatever an Execute handler wrote here, so input has to be enabled again after
    // the event.
    d->inputEnabled = 0;
    // Lines printed by the Execute handlers were laid out with the input still below them.
    layoutConsole(console);
}

void onCursorDown(UiObject*, UiEvent, void* user) {
    focusEditBox(dataOf(static_cast<UiObject*>(user))->input);
}

void renderConsole(Surface&, UiObject* o, uint32_t) {
    ConsoleData* d = dataOf(o);
    // Sizes are passed down every frame, so resizing the console only takes writing its width and
    // height.
    d->area->width = o->width;
    d->area->height = o->height;
    d->input->width = o->width;
    const uint32_t shown = d->inputEnabled ? 1 : 0;
    // Layout runs only when visibility flips, not every frame.
    if (d->input->visible != shown) {
        d->input->visible = shown;
        layoutConsole(o);
    }
}

void freeConsole(UiObject* o) {
    // Releases the list alone; the blocks are children of the scroll area.
    dataOf(o)->lines.release();
}

}  // namespace

UiObject* createConsole(MemoryPool* pool, UiObject* parent, int32_t width, int32_t height,
                        const FontModule* font) {
    UiObject* o = UiObject::createWith(pool, parent, 0, 0, 0, static_cast<float>(width),
                                       static_cast<float>(height), UiConsoleKind, nullptr,
                                       renderConsole, freeConsole, nullptr, sizeof(ConsoleData));
    if (!o) return nullptr;
    // No initial data was passed to createWith, so the defaults are constructed in place here.
    ConsoleData* d = new (o->data) ConsoleData;
    d->font = font;
    if (!d->lines.init(pool, sizeof(ConsoleLine), 128)) {
        UiObject::destroy(o);
        return nullptr;
    }
    d->area = createScrollArea(pool, o, width, height);
    if (d->area) {
        const int32_t lineHeight = font ? font->lineHeight + 4 : 19;
        d->input = createEditBox(pool, d->area, 0, 0, width, lineHeight, font);
    }
    // The input stays null when the area could not be made, so this one test covers both.
    if (!d->area || !d->input || !d->area->addHandler(KeyDown, onKeyDown, o) ||
        !d->area->addHandler(CursorDown, onCursorDown, o)) {
        UiObject::destroy(o);
        return nullptr;
    }
    ScrollAreaData* area = scrollAreaData(d->area);
    area->border = 0;
    area->background = 0xFF000000;
    EditBoxData* input = editBoxData(d->input);
    input->textColor = consoleGreen;
    input->borderColor = consoleGreen;
    input->hoverBorderColor = consoleGreen;
    input->topMargin = 2;
    input->leftMargin = 3;
    d->input->visible = 0;
    layoutConsole(o);
    return o;
}

ConsoleData* consoleData(UiObject* console) {
    return console && console->kind == UiConsoleKind ? dataOf(console) : nullptr;
}

UiObject* consolePrint(UiObject* console, const char* text) {
    ConsoleData* d = consoleData(console);
    if (!d || !text) return nullptr;
    const int32_t width = static_cast<int32_t>(console->width) - 16;
    // A console 10 wide would give -6, so the width is held at 1 or more.
    UiObject* block = createTextBlock(console->pool, d->area, width > 0 ? width : 1, d->font);
    if (!block) return nullptr;
    textBlockData(block)->textColor = consoleGreen;
    setTextBlockText(block, text);
    ConsoleLine line{d->nextLine, block};
    if (!d->lines.push(&line)) {
        // The block already hangs in the area and would stay on show without a list entry.
        UiObject::destroy(block);
        return nullptr;
    }
    // Advances only for stored lines, and consoleClear does not reset it, so numbers are not
    // reused.
    ++d->nextLine;
    layoutConsole(console);
    return block;
}

void consoleClear(UiObject* console) {
    ConsoleData* d = consoleData(console);
    if (!d) return;
    for (int32_t i = 0; i < d->lines.count; ++i) UiObject::destroy(d->lines.item<ConsoleLine>(i)->block);
    d->lines.count = 0;
    layoutConsole(console);
}

void layoutConsole(UiObject* console) {
    ConsoleData* d = consoleData(console);
    if (!d) return;
    // A negative maximum counts as 0.
    const int32_t keep = d->maximumLines > 0 ? d->maximumLines : 0;
    if (d->lines.count > keep) {
        const int32_t drop = d->lines.count - keep;
        for (int32_t i = 0; i < drop; ++i) UiObject::destroy(d->lines.item<ConsoleLine>(i)->block);
        // With 130 lines and a maximum of 128, the two oldest blocks are destroyed and entries 2
        // to 129 move to the front. The ranges overlap, hence memmove.
        std::memmove(d->lines.at(0), d->lines.at(drop),
                     static_cast<size_t>(keep) * sizeof(ConsoleLine));
        d->lines.count = keep;
    }
    float y = 10;
    for (int32_t i = 0; i < d->lines.count; ++i) {
        UiObject* block = d->lines.item<ConsoleLine>(i)->block;
        block->x = 0;
        block->y = y;
        y += block->height;
    }
    // Two blocks 20 high sit at 10 and 30, which puts the input at 50.
    d->input->x = 0;
    d->input->y = y;
    // Needs the positions set above, and scrolling to the end comes after it.
    layoutScrollArea(d->area);
    if (d->followNewest) scrollAreaToEnd(d->area);
}
