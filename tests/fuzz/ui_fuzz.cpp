// Fuzz target for the object tree and every widget. Each input builds one page holding every
// widget kind inside a fixed pool, then is read as a sequence of events and operations: cursor
// events at any position (far outside, infinite, not a number), wheel deltas of any size, typed
// text of any length and bytes, key codes in any order, frames of any length, showing and
// closing dialogs, printing, adding items, navigating the file browser. Afterwards the tree is
// deleted and the pool must have every byte back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/font_module.h"
#include "runtime/memory_pool.h"
#include "ui/button.h"
#include "ui/console.h"
#include "ui/edit_box.h"
#include "ui/file_browser.h"
#include "ui/image_box.h"
#include "ui/list.h"
#include "ui/menu_bar.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/text_widgets.h"
#include "ui/ui_object.h"

namespace {

alignas(16) uint8_t region[24 << 20];

void check(bool condition) {
    if (!condition) std::abort();
}

// The input as a stream of values; reads past its end give zeros.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Mostly positions on and around the page; sometimes any float bit pattern.
    float coordinate() {
        const uint8_t kind = byte();
        if (kind < 16) {
            float f;
            const uint32_t bits = word();
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        const uint16_t v = static_cast<uint16_t>(byte() | byte() << 8);
        return static_cast<float>(v % 1600) - 200.0f + static_cast<float>(kind & 3) * 0.25f;
    }
    std::string text(size_t longest) {
        size_t n = byte();
        if (n >= 250) n = (n - 249) * (longest / 6);
        std::string t;
        for (size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(at < size ? data[at++] : 'a' + i % 26);
            t.push_back(c ? c : '\b');
        }
        return t;
    }
};

// A small directory tree for the file browser; counts may promise more than the lists give.
int32_t countFor(const char* path, int32_t salt) {
    uint32_t h = 2166136261u;
    for (const char* p = path; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    h ^= static_cast<uint32_t>(salt);
    return static_cast<int32_t>(h % 7 == 0 ? 5000 : h % 40);
}
int32_t listFor(const char* path, int32_t maximum, char (*names)[fileBrowserNameSize],
                int32_t salt) {
    int32_t n = countFor(path, salt) / 2;
    if (n > maximum) n = maximum;
    for (int32_t i = 0; i < n; ++i) {
        if (i % 13 == 12) {
            std::memset(names[i], 'n', fileBrowserNameSize);  // no terminating zero
        } else {
            std::snprintf(names[i], fileBrowserNameSize, "%s%d%s", salt ? "dir" : "file", i,
                          i % 5 == 4 ? "\\sub/" : ".c");
        }
    }
    return n;
}
const FileBrowserHost host{
    [](const char* path, const char*) { return countFor(path, 1); },
    [](const char* path) { return countFor(path, 0); },
    [](const char* path, int32_t maximum, char (*names)[fileBrowserNameSize], const char*) {
        return listFor(path, maximum, names, 1);
    },
    [](const char* path, int32_t maximum, char (*names)[fileBrowserNameSize]) {
        return listFor(path, maximum, names, 0);
    },
};

// A font module of small glyphs for the printable ASCII codes in the given charset.
bool makeFont(FontModule& font, MemoryPool* pool, int32_t charset) {
    font.init(pool);
    std::string file;
    for (uint32_t code = 33; code < 127; ++code) {
        const int32_t fields[7] = {charset, static_cast<int32_t>(code), 0, 9, 7, 5, 8};
        file.append("QNFM");
        file.append(reinterpret_cast<const char*>(fields), sizeof fields);
        file.append(40, static_cast<char>(code * 7));
    }
    return font.load(reinterpret_cast<const uint8_t*>(file.data()),
                     static_cast<int32_t>(file.size()));
}

int32_t rowCreator(MemoryPool* pool, UiObject* row, void*) {
    return createPushButton(pool, row, 4, 4, 60, 20, "row", nullptr) != nullptr;
}

struct Page {
    UiObject* root;
    UiObject* objects[40];
    int32_t count = 0;
    UiObject* edits[6];
    int32_t editCount = 0;
    UiObject *console, *list, *messageBox, *browser, *area, *block, *textBox, *bar;
    int items[64];

    UiObject* keep(UiObject* o) {
        check(o != nullptr);
        if (count < 40) objects[count++] = o;
        return o;
    }
    UiObject* keepEdit(UiObject* o) {
        keep(o);
        edits[editCount++] = o;
        return o;
    }
};

void build(Page& p, MemoryPool* pool, const FontModule* font, Surface* picture, Surface* mask) {
    p.root = UiObject::create(pool, nullptr, 0, 0, 0, 320, 240);
    check(p.root != nullptr);
    UiObject* page = p.keep(UiObject::create(pool, p.root, 5, 5, 0, 310, 230));
    p.keep(createPushButton(pool, page, 10, 10, 80, 28, "One", font));
    UiObject* rounded = p.keep(createPushButton(pool, page, 50, 20, 80, 28, "Two", font));
    pushButtonData(rounded)->style = ButtonRounded;
    UiObject* bracket = p.keep(createBracketButton(pool, page, 100, "Three", font));
    bracket->x = 150;
    bracket->y = 10;
    p.keepEdit(createEditBox(pool, page, 10, 50, 120, 24, font));
    UiObject* field = p.keep(createLabelledField(pool, page, "Name", font));
    field->y = 80;
    p.keepEdit(labelledFieldData(field)->edit);
    p.textBox = p.keep(createTextBox(pool, page, "caption", font, 0xFFC0C0C0));
    p.textBox->width = 90;
    p.textBox->height = 20;
    textBoxData(p.textBox)->border = 1;
    p.block = p.keep(createTextBlock(pool, page, 120, font));
    setTextBlockText(p.block, "a text block\nof two lines");
    p.bar = p.keep(createScrollBar(pool, page, 10, 110, 120, 16, ScrollHorizontal, 0));
    p.keep(createScrollBar(pool, page, 140, 110, 16, 100, ScrollVertical, ScrollBarSlider));
    p.area = p.keep(createScrollArea(pool, page, 120, 80));
    p.area->x = 180;
    p.area->y = 50;
    p.keep(createPushButton(pool, p.area, 10, 150, 60, 20, "deep", font));
    p.keepEdit(createEditBox(pool, p.area, 100, 10, 80, 20, font));
    p.console = p.keep(createConsole(pool, page, 150, 60, font));
    p.console->y = 140;
    p.keepEdit(consoleData(p.console)->input);
    p.list = p.keep(createList(pool, page, 160, 140, 140, 80, rowCreator, nullptr));
    listData(p.list)->rowHeight = 24;
    UiObject* menu = p.keep(createMenuBar(pool, page, font));
    for (const char* t : {"Home", "Battle", "Join"}) check(addMenuItem(menu, t, nullptr, nullptr));
    UiObject* image = p.keep(createImageBox(pool, page, picture));
    image->x = 240;
    image->y = 180;
    imageBoxData(image)->mask = mask;
    p.browser = p.keep(createFileBrowser(pool, page, -20, -10, 300, 250, font, host, "root"));
    p.keepEdit(fileBrowserData(p.browser)->address);
    p.keepEdit(fileBrowserData(p.browser)->name);
    p.messageBox = p.keep(createMessageBox(pool, page, font));
    for (int i = 0; i < 64; ++i) p.items[i] = i;
}

void frame(Page& p, Surface& s, uint32_t elapsed) {
    uiUpdatePass(p.root, elapsed);
    s.fillRaw(0, 0, s.width - 1, s.height - 1, 0xFF303030);
    uiRenderPass(s, p.root, elapsed);
}

void run(Page& p, Surface& s, Input& in) {
    static const uint32_t cursorTypes[] = {CursorMove,  CursorDown, CursorUp,    CursorDrag,
                                           CursorRDown, CursorRUp,  CursorClick, CursorMDown};
    // Typing one key at a time costs the text box work for the text it holds, so keys typed
    // one by one are capped per input; whole texts given at once are not. A drawn frame costs
    // more than most other steps together, so after the first few the frames of an input only
    // update the tree (the last frame below draws it all again).
    int32_t typed = 0;
    int32_t drawn = 0;
    for (int step = 0; step < 1000 && in.more(); ++step) {
        const uint8_t op = in.byte();
        switch (op % 16) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const uint32_t type = cursorTypes[in.byte() % 8];
                const float x = in.coordinate(), y = in.coordinate();
                uiDispatch(p.root, UiEvent::cursor(type, x, y));
                break;
            }
            case 4: {
                const float x = in.coordinate(), y = in.coordinate();
                float delta = in.coordinate();
                if (op & 0x10) delta *= 1e6f;
                uiDispatch(p.root, UiEvent::cursor(CursorWheel, x, y, delta));
                break;
            }
            case 5:
            case 6: {
                const std::string t = in.text(op & 0x10 ? 6000 : 64);
                if (op & 0x10) {
                    uiDispatch(p.root, UiEvent::withPointer(StringInput, t.c_str()));
                } else {
                    for (char c : t) {
                        if (++typed > 512) break;
                        const char one[2] = {c, 0};
                        uiDispatch(p.root, UiEvent::withPointer(StringInput, one));
                    }
                }
                break;
            }
            case 7:
                uiDispatch(p.root, UiEvent::withValue(
                                       KeyDown, static_cast<int32_t>(op & 0x10 ? in.word() : 13)));
                break;
            case 8: {
                uint32_t elapsed = in.byte();
                if (op & 0x10) elapsed *= 40;
                if (++drawn <= 8) {
                    frame(p, s, elapsed);
                } else {
                    uiUpdatePass(p.root, elapsed);
                }
                break;
            }
            case 9: {
                const std::string t = in.text(600);
                if (op & 0x10) {
                    showMessage(p.messageBox, t.c_str());
                    MessageBoxData* d = messageBoxData(p.messageBox);
                    d->cancelButton->visible = op & 0x20 ? 1 : 0;
                    d->input->visible = op & 0x40 ? 1 : 0;
                } else if (op & 0x20) {
                    showNotice(p.messageBox, t.c_str());
                } else {
                    closeMessageBox(p.messageBox);
                }
                break;
            }
            case 10: {
                const std::string t = in.text(3000);
                consolePrint(p.console, t.c_str());
                consoleData(p.console)->inputEnabled = op & 0x10 ? 1 : 0;
                break;
            }
            case 11: {
                const uint8_t n = in.byte();
                if (op & 0x10) {
                    listClear(p.list);
                } else {
                    for (int i = 0; i < n % 16; ++i) listAddItem(p.list, &p.items[i % 64]);
                }
                listData(p.list)->toggle = op & 0x20 ? 1 : 0;
                listData(p.list)->rowHeight = op & 0x40 ? 0 : 24 + n % 40;
                break;
            }
            case 12: {
                const std::string t = in.text(600);
                if (op & 0x10) {
                    openFileBrowserPath(p.browser, t.c_str());
                } else {
                    refreshFileBrowser(p.browser);
                }
                if (op & 0x20) {
                    p.browser->visible = 1;
                    p.browser->makeModal();
                }
                DynString path;
                path.init(p.root->pool);
                fileBrowserSelectedPath(p.browser, path);
                path.free();
                break;
            }
            case 13: {
                UiObject* e = p.edits[in.byte() % p.editCount];
                EditBoxData* d = editBoxData(e);
                const std::string t = in.text(600);
                if (op & 0x10) {
                    setEditText(e, t.c_str());
                } else if (op & 0x20) {
                    std::snprintf(d->allowed, sizeof d->allowed, "%s", t.c_str());
                } else {
                    d->maxLength = static_cast<int8_t>(in.byte());
                    d->caseMode = in.byte() % 3;
                    d->multiLine = op & 0x40 ? 1 : 0;
                    d->wrap = op & 0x80 ? 1 : 0;
                }
                break;
            }
            case 14: {
                UiObject* o = p.objects[in.byte() % p.count];
                if (op & 0x10) {
                    o->visible = 1;
                    o->makeModal();
                } else if (op & 0x20) {
                    o->close();
                } else {
                    o->active = op & 0x40 ? 1 : 0;
                    o->visible = op & 0x80 ? 1 : 0;
                }
                break;
            }
            default: {
                const uint32_t types[] = {Execute, ValueChanged, FocusIn, FocusOut,
                                          Closed,  WindowResize, 4096,    0};
                UiEvent e = UiEvent::of(types[in.byte() % 8]);
                e.setPosition(in.coordinate(), in.coordinate());
                uiDispatch(p.root, e);
                setTextBlockText(p.block, in.text(200).c_str());
                setTextBoxText(p.textBox, in.text(100).c_str());
                scrollBarData(p.bar)->value = static_cast<int32_t>(in.word());
                break;
            }
        }
    }
    frame(p, s, 16);
}

}  // namespace

struct Shared {
    MemoryPool pool;
    FontModule fonts[3];
    bool fontMade[3] = {};
    Surface picture, mask;
    Surface page;  // cleared by every frame before it is drawn
};

Shared& makeShared() {
    alignas(16) static uint8_t sharedRegion[4 << 20];
    static Shared shared;
    shared.pool.create(sharedRegion, sizeof sharedRegion);
    for (int32_t f = 0; f < 3; ++f) shared.fontMade[f] = makeFont(shared.fonts[f], &shared.pool, f);
    check(shared.picture.create(&shared.pool, 60, 40) && shared.mask.create(&shared.pool, 20, 20));
    check(shared.page.create(&shared.pool, 320, 240));
    for (int32_t i = 0; i < 60 * 40; ++i) {
        shared.picture.pixels[i] = 0xFF000000u | i * 2654435761u;
    }
    for (int32_t i = 0; i < 20 * 20; ++i) shared.mask.pixels[i] = static_cast<uint32_t>(i) << 25;
    return shared;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    // What does not depend on the input is made once: the three fonts, the picture, the mask
    // and the page's surface, in a pool of their own. The page and its surface are made anew for every input, in
    // a pool made once: every input must give all of it back (checked below), which leaves the
    // pool as it was created, while creating it again would mark all 24 MiB for the sanitizer
    // at every input.
    static Shared& shared = makeShared();
    static MemoryPool pool;
    static uint32_t start = 0;
    if (start == 0) {
        pool.create(region, sizeof region);
        start = pool.freeSize;
    }
    Input in{data, size};
    const uint8_t fontChoice = in.byte() % 4;
    const FontModule* font = fontChoice != 3 && shared.fontMade[fontChoice]
                                 ? &shared.fonts[fontChoice]
                                 : nullptr;
    Surface& surface = shared.page;
    // As created: the whole surface is drawable (the render pass gives back what it narrows).
    check(surface.clipLeft == 0 && surface.clipTop == 0 && surface.clipRight == 319 &&
          surface.clipBottom == 239);
    Page page;
    build(page, &pool, font, &shared.picture, in.byte() & 1 ? &shared.mask : nullptr);
    run(page, surface, in);
    UiObject::destroy(page.root);
    check(pool.liveCount == 0);
    check(pool.freeSize == start);
    check(pool.freeCount == 0 && pool.top == pool.start);
    check(pool.consistent());
    return 0;
}
