// One frame of a full page of widgets: the update pass and the render pass into a 1200 x 800
// surface cleared the way the frame loop clears it, with the game's font. The page holds a
// menu bar, push and bracket buttons, labelled fields and edit boxes, captions, scroll bars, a
// scroll area, a console of 128 lines, a 40-row list, an image box and a hidden message box and
// file browser (as the join and rank pages keep them). The game wants 500 frames per second
// on one core with room to spare.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/font_module.h"
#include "graphics/text_draw.h"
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

namespace {

// A Page builds a whole widget tree in its constructor, and the benchmark then times Page::frame
// on it. The font is read from an assets folder beside the executable; the widgets, font and
// surfaces all draw on one pool over the page's own region. List rows take a longer way: makeRow
// installs renderRow, which finds its Row through the list's row data and its font through the
// list's user pointer. The constructor runs one frame itself, so that lazy set-up is over before
// timing starts.
std::string assetPath(const char* name) {
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator, so the string is built from the returned length. If the call
    // fails, dir is empty, npos + 1 wraps to 0, and the result is a path relative to the working
    // directory, such as "assets/gbk_18.qnf".
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return dir + "assets/" + name;
}

struct Row {
    std::string name;
    int wins;
};

void renderRow(Surface& s, UiObject* row, uint32_t) {
    ListRowData* r = listRowData(row);
    // A row with no item bound to it draws nothing.
    if (!r || !r->item) return;
    const Row* item = static_cast<const Row*>(r->item);
    const UiPoint a = row->absolutePosition();
    const FontModule* font = static_cast<const FontModule*>(listData(r->list)->user);
    drawText(s, font, static_cast<int32_t>(a.x) + 12, static_cast<int32_t>(a.y) + 26,
             alignMiddleLeft, item->name.c_str(), 0xFFC0C0C0);
}

int32_t makeRow(MemoryPool*, UiObject* row, void*) {
    row->render = renderRow;
    return 1;
}

// Every callback returns 0 without looking at its arguments, so the file browser never reaches the
// disk and the timing doesn't depend on the machine's folders.
const FileBrowserHost noFiles{
    [](const char*, const char*) { return 0; },
    [](const char*) { return 0; },
    [](const char*, int32_t, char (*)[fileBrowserNameSize], const char*) { return 0; },
    [](const char*, int32_t, char (*)[fileBrowserNameSize]) { return 0; },
};

// The widgets keep pointers to members such as font, picture and the elements of rows, so a Page
// must stay where it was built and not be copied or moved. The region is declared before the pool
// and so outlives it on destruction.
struct Page {
    std::vector<uint8_t> region = std::vector<uint8_t>(96u << 20);
    MemoryPool pool;
    FontModule font;
    Surface surface, picture;
    UiObject* root = nullptr;
    std::vector<Row> rows;

    Page() {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        font.init(&pool);
        std::ifstream file(assetPath("gbk_18.qnf"), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Stays null when the font file is missing, empty or not accepted. The page is built all
        // the same, and the list gets the same null through its user pointer.
        const FontModule* f = nullptr;
        if (!data.empty() && font.load(reinterpret_cast<const uint8_t*>(data.data()),
                                       static_cast<int32_t>(data.size()))) {
            f = &font;
        }
        surface.create(&pool, 1200, 800);
        picture.create(&pool, 128, 128);
        // The OR is applied last, so the top byte stays 0xFF even where the product passes 24
        // bits, which happens from i = 415 on.
        for (int32_t i = 0; i < 128 * 128; ++i) picture.pixels[i] = 0xFF000000u | i * 40503u;
        root = UiObject::create(&pool, nullptr, 0, 0, 0, 1200, 800);
        UiObject* menu = createMenuBar(&pool, root, f);
        for (const char* t : {"Home", "Battle", "Join", "Rank", "Server"}) {
            addMenuItem(menu, t, nullptr, nullptr);
        }
        // The page begins below the 24 pixels left for the menu bar, and 24 + 776 fills the height
        // of 800.
        UiObject* page = UiObject::create(&pool, root, 0, 24, 0, 1200, 776);
        for (int i = 0; i < 8; ++i) {
            createPushButton(&pool, page, 20 + i * 110, 20, 100, 30, "Button", f);
        }
        for (int i = 0; i < 3; ++i) {
            UiObject* b = createBracketButton(&pool, page, 140, "Simulate", f);
            b->x = static_cast<float>(920 + 0);
            b->y = static_cast<float>(20 + i * 50);
        }
        const char* captions[] = {"Name", "Author", "Key", "Server"};
        for (int i = 0; i < 4; ++i) {
            UiObject* field = createLabelledField(&pool, page, captions[i], f);
            field->x = 20;
            field->y = static_cast<float>(80 + i * 34);
            setEditText(labelledFieldData(field)->edit, "a typed value of some length");
        }
        UiObject* edit = createEditBox(&pool, page, 380, 80, 400, 32, f);
        setEditText(edit, "The quick brown fox jumps over the lazy dog");
        editBoxData(edit)->focused = 1;
        for (int i = 0; i < 6; ++i) {
            UiObject* caption = createTextBox(&pool, page, "Wins 12 of 30 battles", f, 0xFFC0C0C0);
            caption->x = 380;
            caption->y = static_cast<float>(130 + i * 24);
            caption->width = 300;
            caption->height = 22;
        }
        createScrollBar(&pool, page, 20, 230, 300, 16, ScrollHorizontal, ScrollBarPaging);
        createScrollBar(&pool, page, 20, 260, 300, 16, ScrollHorizontal, ScrollBarSlider);
        UiObject* area = createScrollArea(&pool, page, 300, 200);
        area->x = 20;
        area->y = 300;
        // The last button ends at 10 + 7 * 40 + 30 = 320, beyond the area's height of 200, so part
        // of the content lies out of view.
        for (int i = 0; i < 8; ++i)
            createPushButton(&pool, area, 10, 10 + i * 40, 200, 30, "Item", f);
        UiObject* console = createConsole(&pool, page, 540, 260, f);
        console->x = 340;
        console->y = 300;
        for (int i = 0; i < 130; ++i)
            consolePrint(console, "server: scoring run finished, table saved");
        for (int i = 0; i < 40; ++i) rows.push_back({"program " + std::to_string(i), i});
        UiObject* list = createList(&pool, page, 900, 300, 280, 440, makeRow,
                                    f ? static_cast<void*>(&font) : nullptr);
        // The list holds the addresses of these elements, so rows must be complete before this
        // loop; a later push_back could move them and leave the list with dangling pointers.
        for (Row& r : rows) listAddItem(list, &r);
        UiObject* image = createImageBox(&pool, page, &picture);
        image->x = 20;
        image->y = 520;
        createMessageBox(&pool, page, f);
        createFileBrowser(&pool, page, 200, 100, 800, 600, f, noFiles, "bots");
        // Bring every lazily made canvas and row into being before measuring.
        frame(16);
    }
    // Clearing between the two passes wipes the previous frame, so each render starts from the
    // same background.
    void frame(uint32_t elapsed) {
        uiUpdatePass(root, elapsed);
        surface.fillRaw(0, 0, 1199, 799, 0xFF303030);
        uiRenderPass(surface, root, elapsed);
    }
};

void BM_FullPageFrame(benchmark::State& state) {
    // Built outside the loop, so the font loading and widget creation are not timed.
    Page page;
    for (auto _ : state) {
        page.frame(16);
        benchmark::DoNotOptimize(page.surface.pixels[600 * 1200 + 400]);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
