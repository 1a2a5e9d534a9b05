// The rank page: list rows with medals and band colours, refresh and observe.

#include "game/rank_page.h"

#include <new>

#include "game/application.h"
#include "game/battle_page.h"
#include "game/page_drawing.h"
#include "game/sync_object.h"
#include "graphics/draw.h"
#include "graphics/text_align.h"
#include "graphics/text_draw.h"
#include "graphics/texture.h"
#include "graphics/texture_draw.h"
#include "platform/file_system.h"
#include "ui/button.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/ui_object.h"

namespace {

// Builds and runs the ranking page. createRankPage loads the medals, then creates the list, two
// buttons and a message box as children of the page. refillRankList gives the list pointers into
// the client table, and renderRankRow draws each row from the entry its pointer names. The buttons
// lead to rankRefresh and rankObserve, which raise their requests on the page's parent. The page
// record lives in the page object's data, and the row painters reach it through a pointer.
constexpr Color kTextColor = 0xFFC0C0C0;
constexpr int32_t kButtonWidth = 128;
constexpr int32_t kButtonHeight = 32;

void loadMedal(MemoryPool* pool, const char* path, Surface& medal) {
    FileContent file = fileReadWhole(path);
    if (file.data) loadTexture(pool, file.data, file.size, medal);
    fileContentFree(file);
}

// Runs on the painter object inside a row, so the item, index and position all come from its
// parent. Content is centred on the row's middle line c.
void renderRankRow(Surface& surface, UiObject* object, uint32_t) {
    const ListRowData* row = listRowData(object->parent);
    if (!row || !row->item) return;
    // The painter's data holds a pointer to the page record, not the record itself, hence the
    // double indirection.
    RankPageData* data = *static_cast<RankPageData**>(object->data);
    const Application& app = *data->app;
    const auto* record = static_cast<const ProgramRecord*>(row->item);
    const int32_t k = row->index;
    const UiPoint at = object->parent->absolutePosition();
    const int32_t x = uiToInt(at.x);
    const int32_t c = uiToInt(at.y + object->parent->height / 2);
    // The first medal's width sets the rank column for all rows, so pictures and texts line up
    // whether a row shows a medal or a number. With a width of 40, the rank is centred at x + 28,
    // the picture starts at x + 58 and the text at x + 116.
    const int32_t m = data->medals[0].width;
    const int32_t rankX = x + 8 + m / 2;
    if (k >= 0 && k < 3) {
        // A medal that did not load leaves the rank column blank; no number is drawn in its place.
        if (!data->medals[k].empty()) {
            drawTexture(surface, data->medals[k], rankX, c, alignCentre, nullptr);
        }
    } else {
        const Color band = rankBandColor(k);
        frameRect(surface, rankX - 19, c - 19, rankX + 18, c + 18, 1, band);
        char number[16];
        formatInto(number, sizeof number, "%1", k + 1);
        drawText(surface, &app.font, rankX, c, alignCentre, number, band);
    }
    // Half of the 48-pixel picture lies above the centre line.
    drawRecordPicture(surface, *record, x + 8 + m + 10, c - 24);
    const RecordText name = record->name();
    const RecordText author = record->author();
    const int32_t wins = record->wins();
    const int32_t battles = record->battles();
    const float ratio =
        battles ? static_cast<float>(wins) * 100.0f / static_cast<float>(battles) : 0.0f;
    drawPageLine(surface, &app.font, x + 8 + m + 48 + 20, c, alignMiddleLeft, kTextColor,
                 lookupText(app.language, "rank.info"), name.text, author.text, wins, battles,
                 ratio, record->score());
}

// Adds one painter, as large as the row, for each row the list creates. The result is 0 when the
// painter cannot be created.
int32_t createRankRow(MemoryPool* pool, UiObject* row, void* user) {
    RankPageData* data = static_cast<RankPageData*>(user);
    UiObject* painter =
        UiObject::createWith(pool, row, 0, 0, 0, row->width, row->height, UiPlainKind, nullptr,
                             renderRankRow, nullptr, &data, sizeof data);
    return painter ? 1 : 0;
}

void freeRankPage(UiObject* page) {
    RankPageData* data = rankPageData(page);
    for (Surface& medal : data->medals) medal.free();
}

void onRefresh(UiObject*, UiEvent, void* user) {
    rankRefresh(static_cast<UiObject*>(user));
}

void onObserve(UiObject*, UiEvent, void* user) {
    rankObserve(static_cast<UiObject*>(user));
}

}  // namespace

// Takes the index counted from 0, so k = 9 is the rank shown as 10 and still belongs to the first
// band.
uint32_t rankBandColor(int32_t k) {
    if (k <= 9) return 0xFF00FFFF;
    if (k <= 19) return 0xFFFFFF00;
    if (k <= 29) return 0xFFFF00FF;
    return 0xFFC0C0C0;
}

RankPageData* rankPageData(UiObject* page) {
    return page ? static_cast<RankPageData*>(page->data) : nullptr;
}

UiObject* createRankPage(Application& app, float x, float y, float width, float height) {
    MemoryPool* pool = &app.runtime.uiPool;
    UiObject* page = UiObject::createWith(pool, app.rootObject, x, y, 0, width, height, UiPlainKind,
                                          nullptr, nullptr, nullptr, nullptr, sizeof(RankPageData));
    if (!page) return nullptr;
    // The object's data is raw storage of the right size; this constructs the record in it with
    // null pointers, and the medals must not be loaded before.
    RankPageData* data = new (page->data) RankPageData{};
    data->app = &app;
    // Set before the medals are loaded, so the hook is already in place if creation fails further
    // down.
    page->free = freeRankPage;
    loadMedal(pool, "assets/rank1.png", data->medals[0]);
    loadMedal(pool, "assets/rank2.png", data->medals[1]);
    loadMedal(pool, "assets/rank3.png", data->medals[2]);
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    const FontModule* font = &app.font;
    data->list =
        createList(pool, page, 5, 5, w - 10, h - 10 - kButtonHeight - 10, createRankRow, data);
    data->observeButton =
        createPushButton(pool, page, w - kButtonWidth - 10, h - kButtonHeight - 10, kButtonWidth,
                         kButtonHeight, lookupText(app.language, "rank.observe"), font);
    // Sits left of the observe button with a 10-pixel gap: on a page 800 wide, observe starts at
    // 662 and refresh at 524.
    data->refreshButton = createPushButton(pool, page, w - kButtonWidth - 10 - 10 - kButtonWidth,
                                           h - kButtonHeight - 10, kButtonWidth, kButtonHeight,
                                           lookupText(app.language, "rank.refresh"), font);
    data->messageBox = createMessageBox(pool, page, font);
    // The order matters: the chain stops at the first null, so handlers are added only to buttons
    // that exist. Both handlers receive the page as their user pointer.
    const bool ok = data->list && data->observeButton && data->refreshButton && data->messageBox &&
                    data->refreshButton->addHandler(Execute, onRefresh, page) &&
                    data->observeButton->addHandler(Execute, onObserve, page);
    if (!ok) {
        UiObject::destroy(page);
        return nullptr;
    }
    return page;
}

void refillRankList(UiObject* page) {
    RankPageData* data = rankPageData(page);
    if (!data) return;
    listClear(data->list);
    ProgramRecord* table = clientProgramTable();
    const int32_t count = countClientTable();
    // Rows refer to the table entries themselves, not to copies, so the list has to be refilled
    // when the number of entries changes.
    for (int32_t k = 0; k < count; ++k) listAddItem(data->list, &table[k]);
}

void rankRefresh(UiObject* page) {
    if (page && page->parent) page->parent->raise(UiEvent::of(SyncRequest));
}

void rankObserve(UiObject* page) {
    RankPageData* data = rankPageData(page);
    if (!data) return;
    const int32_t selected = listData(data->list)->selected;
    // Checked against the current count as well, since a selection is only an index and could lie
    // beyond a table that has become shorter.
    if (selected < 0 || selected >= countClientTable()) {
        showMessage(data->messageBox, lookupText(data->app->language, "rank.choose observer"));
        return;
    }
    // Copies the whole record, so later changes to the table do not reach the major slot. The copy
    // is made before the request is raised, so whoever handles it finds the chosen program there.
    majorSlot() = clientProgramTable()[selected];
    setMajorSourceFile("");
    if (page->parent) page->parent->raise(UiEvent::of(ObserveRequest));
}
