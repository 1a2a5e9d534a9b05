// The battle page: the choose, replay and observer logic, its update and render, its list rows.

#include "game/battle_page.h"

#include <cstring>
#include <new>

#include "game/application.h"
#include "game/page_drawing.h"
#include "game/sync_object.h"
#include "graphics/text_align.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/ui_object.h"

namespace {

ProgramRecord majorRecord;

constexpr Color kTextColor = 0xFFC0C0C0;
constexpr Color kWinColor = 0xFF00FF00;
constexpr Color kLoseColor = 0xFF0000FF;
constexpr Color kTieColor = 0xFF00FFFF;
constexpr int32_t kSideX = 788;
constexpr int32_t kTextX = 888;
constexpr uint32_t kLongestFrame = 1000;

void showPageMessage(BattlePageData* data, const char* text) {
    showMessage(data->messageBox, text);
}

void recountMajor(BattlePageData* data) {
    int32_t wins = 0;
    int32_t battles = 0;
    for (int32_t result : data->results) {
        if (result == ResultWin) ++wins;
        if (result >= ResultWin && result <= ResultTie) ++battles;
    }
    majorRecord.setWins(wins);
    majorRecord.setBattles(battles);
}

void updateBattlePage(UiObject* page, uint32_t elapsed) {
    BattlePageData* data = battlePageData(page);
    if (elapsed > kLongestFrame) return;
    if (!data->battle.finished) {
        data->battle.advance(static_cast<uint32_t>(static_cast<float>(elapsed) * data->speed));
        data->observer.clock = 0;
        return;
    }
    int32_t first = 0;
    int32_t second = 0;
    if (!observerAdvance(data->observer, elapsed, countClientTable(), first, second)) return;
    const ProgramRecord* table = clientProgramTable();
    data->battle.start(table[first], table[second]);
    majorRecord = table[first];
}

void renderBattlePage(Surface& surface, UiObject* page, uint32_t elapsed) {
    BattlePageData* data = battlePageData(page);
    const Application& app = *data->app;
    const FontModule* font = &app.font;
    if (majorProgramSet()) {
        drawRecordPicture(surface, majorRecord, kSideX, 24);
        const RecordText name = majorRecord.name();
        const RecordText author = majorRecord.author();
        const int32_t wins = majorRecord.wins();
        const int32_t battles = majorRecord.battles();
        const float ratio =
            battles ? static_cast<float>(wins) * 100.0f / static_cast<float>(battles) : 0.0f;
        drawPageLine(surface, font, kTextX, 24, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.major"), name.text);
        drawPageLine(surface, font, kTextX, 60, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.author"), author.text);
        drawPageLine(surface, font, kTextX, 96, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.major info"), wins, battles, ratio);
    } else {
        const char* none = lookupText(app.language, "battle.unspecify");
        drawPageLine(surface, font, kTextX, 24, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.major"), none);
        drawPageLine(surface, font, kTextX, 56, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.author"), none);
        drawPageLine(surface, font, kTextX, 100, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.major info"), 0, 0, 0.0f);
    }
    if (!data->battle.finished) {
        drawPageLine(surface, font, kTextX, 152, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.vs"), data->battle.painted1,
                     data->battle.painted2);
        drawPageLine(surface, font, kTextX, 180, alignTopLeft, kTextColor,
                     lookupText(app.language, "battle.step"), data->battle.timePlayed() / 1000);
    }
    data->view.fillRaw(0, 0, kBattleViewSide - 1, kBattleViewSide - 1, 0xFFFFFFFF);
    data->battle.render(data->view, elapsed);
    surface.copyRaw(data->view, kBattleViewX, kBattleViewY);
}

void freeBattlePage(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    data->battle.destroy();
    data->view.free();
}

// The row renderer: a child of each list row, drawing the entry the row is bound to.
void renderBattleRow(Surface& surface, UiObject* object, uint32_t) {
    const ListRowData* row = listRowData(object->parent);
    if (!row || !row->item) return;
    BattlePageData* data = *static_cast<BattlePageData**>(object->data);
    const Application& app = *data->app;
    const auto* record = static_cast<const ProgramRecord*>(row->item);
    const int32_t k = row->index;
    const int32_t result = k >= 0 && k < kProgramTableSize ? data->results[k] : ResultNone;
    const UiPoint at = object->parent->absolutePosition();
    const int32_t x = uiToInt(at.x);
    const int32_t centre = uiToInt(at.y + object->parent->height / 2);
    drawRecordPicture(surface, *record, x + 18, centre - 24);
    const RecordText name = record->name();
    const RecordText author = record->author();
    if (result == ResultNone) {
        drawPageLine(surface, &app.font, x + 76, centre, alignMiddleLeft, kTextColor,
                     lookupText(app.language, "battle.info"), name.text, author.text);
        return;
    }
    const char* word = "battle.tie";
    Color color = kTieColor;
    if (result == ResultWin) {
        word = "battle.win";
        color = kWinColor;
    } else if (result == ResultLose) {
        word = "battle.lose";
        color = kLoseColor;
    }
    drawPageLine(surface, &app.font, x + 76, centre, alignMiddleLeft, color,
                 lookupText(app.language, "battle.info_result"), name.text, author.text,
                 lookupText(app.language, word));
}

int32_t createBattleRow(MemoryPool* pool, UiObject* row, void* user) {
    BattlePageData* data = static_cast<BattlePageData*>(user);
    UiObject* painter =
        UiObject::createWith(pool, row, 0, 0, 0, row->width, row->height, UiPlainKind, nullptr,
                             renderBattleRow, nullptr, &data, sizeof data);
    return painter ? 1 : 0;
}

void onListChanged(UiObject*, UiEvent event, void* user) {
    chooseOpponent(static_cast<UiObject*>(user), event.value());
}

void onSpeedChanged(UiObject* bar, UiEvent, void* user) {
    BattlePageData* data = battlePageData(static_cast<UiObject*>(user));
    const ScrollBarData* speed = scrollBarData(bar);
    int32_t value = speed->value;
    if (value < speed->minimum) value = speed->minimum;
    if (value > speed->maximum) value = speed->maximum;
    data->speed = static_cast<float>(value);
}

void onPageKey(UiObject* page, UiEvent event, void*) {
    if (event.value() != kObserverKey) return;
    BattlePageData* data = battlePageData(page);
    const bool on = observerToggle(data->observer);
    showPageMessage(data, on ? "Observer Mode On" : "Observer Mode Off");
}

}  // namespace

ProgramRecord& majorSlot() {
    return majorRecord;
}

bool majorProgramSet() {
    return majorRecord.imageSize() != 0;
}

BattlePageData* battlePageData(UiObject* page) {
    return page ? static_cast<BattlePageData*>(page->data) : nullptr;
}

UiObject* createBattlePage(Application& app) {
    Runtime& runtime = app.runtime;
    MemoryPool* pool = &runtime.uiPool;
    UiObject* page =
        UiObject::createWith(pool, app.rootObject, 0, 0, 0, 0, 0, UiPlainKind, updateBattlePage,
                             renderBattlePage, nullptr, nullptr, sizeof(BattlePageData));
    if (!page) return nullptr;
    BattlePageData* data = new (page->data) BattlePageData{};
    data->app = &app;
    data->speed = 1.0f;
    data->audio.library = &runtime.resources;
    data->audio.mixer = app.mixer;
    data->messageBox = createMessageBox(pool, page, &app.font);
    data->speedBar = createScrollBar(pool, page, kSideX, 244, runtime.surfaceWidth - 798, 32,
                                     ScrollHorizontal, ScrollBarSlider);
    data->list = createList(pool, page, kSideX, 280, runtime.surfaceWidth - 798,
                            runtime.surfaceHeight - 290, createBattleRow, data);
    bool ok = data->messageBox && data->speedBar && data->list &&
              data->view.create(pool, kBattleViewSide, kBattleViewSide);
    if (ok) {
        ScrollBarData* speed = scrollBarData(data->speedBar);
        speed->minimum = 1;
        speed->maximum = 20;
        speed->value = 1;
        speed->reportedValue = 1;
        ok = data->battle.create(&runtime.battlePool, &data->audio, &app.font);
    }
    if (ok) page->free = freeBattlePage;
    ok = ok && data->speedBar->addHandler(ValueChanged, onSpeedChanged, page) &&
         page->addHandler(KeyDown, onPageKey, nullptr) &&
         data->list->addHandler(ValueChanged, onListChanged, page);
    if (!ok) {
        data->view.free();
        UiObject::destroy(page);
        return nullptr;
    }
    return page;
}

void refillBattleList(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    listClear(data->list);
    ProgramRecord* table = clientProgramTable();
    const int32_t count = countClientTable();
    for (int32_t k = 0; k < count; ++k) listAddItem(data->list, &table[k]);
}

void clearBattleResults(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    const int32_t count = countClientTable();
    for (int32_t k = 0; k < count; ++k) data->results[k] = ResultNone;
    listData(data->list)->selected = -1;
}

void chooseOpponent(UiObject* page, int32_t index) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    if (!majorProgramSet()) {
        showPageMessage(data, lookupText(data->app->language, "battle.select major"));
        return;
    }
    const int32_t count = countClientTable();
    if (index < 0 || index >= count) {
        showPageMessage(data, lookupText(data->app->language, "battle.select opponent"));
        return;
    }
    const ProgramRecord& opponent = clientProgramTable()[index];
    data->results[index] = runHeadlessBattle(&data->app->runtime.battlePool, majorRecord, opponent);
    data->battle.start(majorRecord, opponent);
    recountMajor(data);
}
