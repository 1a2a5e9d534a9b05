// The battle page: the choose, replay and observer logic, its update and render, its list rows.

#include "game/battle_page.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "battle/contestant.h"
#include "game/application.h"
#include "game/battle_panels.h"
#include "game/battle_timeline.h"
#include "game/offline_bots.h"
#include "game/page_drawing.h"
#include "game/sync_object.h"
#include "graphics/text_align.h"
#include "ui/button.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/ui_object.h"

namespace {

// Plays the major program against opponents picked from a list, by the observer or through the
// server battle button. All three routes end in startShown, which prepares the replay;
// updateBattlePage then advances it and renderBattlePage draws the moment it stands at. A chosen
// opponent's result is stored as soon as the replay is prepared, but rows and counts use it only
// once its revealed flag is set. The major record and its source file name are shared by the whole
// file, while the other state lives in the page's BattlePageData.
ProgramRecord majorRecord;
// Empty for a major copied from the client table; keepSourceFile then falls back on the program's
// name.
char majorFile[kHaltFileSize];

constexpr Color kTextColor = 0xFFC0C0C0;
constexpr Color kWinColor = 0xFF00FF00;
constexpr Color kLoseColor = 0xFF0000FF;
constexpr Color kTieColor = 0xFF00FFFF;
constexpr Color kReasonColor = 0xFF8080FF;
constexpr int32_t kSideX = 788;
constexpr int32_t kTextX = 888;
constexpr int32_t kSideWidth = 402;
constexpr uint32_t kLongestFrame = 1000;

void showPageMessage(BattlePageData* data, const char* text) {
    showMessage(data->messageBox, text);
}

const char* text(const BattlePageData* data, const char* key) {
    return lookupText(data->app->language, key);
}

// Counts only what the list shows: a result still hidden until its replay ends is not told
// by the major's counts either.
void recountMajor(BattlePageData* data) {
    int32_t wins = 0;
    int32_t battles = 0;
    for (int32_t k = 0; k < kProgramTableSize; ++k) {
        if (!data->revealed[k]) continue;
        const int32_t result = data->results[k];
        if (result == ResultWin) ++wins;
        // The range test relies on the loss value lying between ResultWin and ResultTie, and on
        // ResultNone lying outside. A revealed win, loss and tie plus one hidden win give wins 1
        // and battles 3.
        if (result >= ResultWin && result <= ResultTie) ++battles;
    }
    majorRecord.setWins(wins);
    majorRecord.setBattles(battles);
}

// updateBattlePage calls this on every frame after the end, so an already revealed row returns
// before the recount. A battle started by the observer has current -1 and reveals nothing.
void revealCurrent(BattlePageData* data) {
    if (data->current < 0 || data->current >= kProgramTableSize) return;
    if (data->revealed[data->current]) return;
    data->revealed[data->current] = 1;
    recountMajor(data);
}

// The same program as a table entry: the record the server scored, with its stored seed.
bool sameProgram(const ProgramRecord& a, const ProgramRecord& b) {
    // The sizes are compared before the images, so memcmp never reads past the shorter one. Wins
    // and battles are left out on purpose of the match: recountMajor rewrites them in the major,
    // which must still be found in the table.
    const uint32_t size = a.imageSize();
    return size == b.imageSize() && a.seed() == b.seed() &&
           std::strcmp(a.name().text, b.name().text) == 0 &&
           std::strcmp(a.author().text, b.author().text) == 0 &&
           std::memcmp(a.image(), b.image(), size) == 0;
}

const ProgramRecord* tableEntryOf(const ProgramRecord& record) {
    const ProgramRecord* table = clientProgramTable();
    const int32_t count = countClientTable();
    for (int32_t k = 0; k < count; ++k) {
        if (sameProgram(record, table[k])) return &table[k];
    }
    return nullptr;
}

bool inClientTable(const ProgramRecord& record) {
    return tableEntryOf(record) != nullptr;
}

// A table entry that a scoring run has played keeps that run's seed; one published since (or
// on a server that never scored) has played no battle, and its seed was never the server's.
bool scoredByServer(const ProgramRecord& record) {
    // The count is read from the table entry and not from the record passed in, because the
    // major's own battles field holds this page's count, which is 0 after each clearing.
    const ProgramRecord* entry = tableEntryOf(record);
    return entry && entry->battles() > 0;
}

// The table entry published under the major's name and author, when the major itself is not
// one (a program simulated from the join page) and a scoring run has played it.
const ProgramRecord* publishedCopy(const ProgramRecord& major) {
    if (inClientTable(major)) return nullptr;
    const ProgramRecord* table = clientProgramTable();
    const int32_t count = countClientTable();
    const RecordText name = major.name();
    const RecordText author = major.author();
    // Name and author alone decide here, so the entry found may differ from the major in image and
    // seed. The first match in table order is taken.
    for (int32_t k = 0; k < count; ++k) {
        if (std::strcmp(table[k].name().text, name.text) == 0 &&
            std::strcmp(table[k].author().text, author.text) == 0 && table[k].imageSize() != 0 &&
            table[k].battles() > 0) {
            return &table[k];
        }
    }
    return nullptr;
}

// Sides are numbered 1 and 2 and index sourceFile and halts directly. A null or empty file name is
// replaced by the program's name, and either is cut to kHaltFileSize - 1 characters.
void keepSourceFile(BattlePageData* data, int32_t side, const char* file,
                    const ProgramRecord& record) {
    char* to = data->sourceFile[side];
    const RecordText name = record.name();
    const char* from = file && file[0] ? file : name.text;
    int32_t n = 0;
    for (; from[n] && n < kHaltFileSize - 1; ++n) to[n] = from[n];
    to[n] = 0;
    // Forgets the last battle's halt. The new program could halt at the same ip, and
    // battleHaltSource would then give back the old program's line.
    data->halts[side] = HaltSource{};
}

// Starts the shown battle of the two records from its start, playing; file1 and file2 name
// their sources ("" for the program's name).
void startShown(BattlePageData* data, const ProgramRecord& one, const ProgramRecord& two,
                bool fromServer, const char* file1 = "", const char* file2 = "") {
    keepSourceFile(data, 1, file1, one);
    keepSourceFile(data, 2, file2, two);
    replayPrepare(data->replay, one, two);
    data->serverBattle = fromServer ? 1 : 0;
    // This asks about majorRecord and not about the record passed as side one, so a caller has to
    // put the new major in place before starting the battle.
    data->serverButton->visible = publishedCopy(majorRecord) != nullptr ? 1 : 0;
}

void updateBattlePage(UiObject* page, uint32_t elapsed) {
    BattlePageData* data = battlePageData(page);
    // A longer frame is dropped whole, not shortened: neither the replay nor the observer's clock
    // moves. A value of exactly 1000 still counts.
    if (elapsed > kLongestFrame) return;
    const bool still = data->replay.paused || !data->replay.ready || data->battle.finished;
    setButtonText(data->pauseButton, text(data, still ? "battle.resume" : "battle.pause"));
    if (data->replay.ready && !data->battle.finished) {
        // The speed multiplies the time handed to the replay: 16 elapsed at speed 3 advances it by
        // 48.
        replayAdvance(data->replay,
                      static_cast<uint32_t>(static_cast<float>(elapsed) * data->speed));
        if (data->replay.reachedEnd) revealCurrent(data);
        // Held at 0 while a battle is unfinished, paused or not, so the observer's waiting time
        // begins only after the end.
        data->observer.clock = 0;
        return;
    }
    // stepBattle moves the replay without revealing anything, so an end reached that way is picked
    // up here on the next frame.
    if (data->replay.ready && data->replay.reachedEnd) revealCurrent(data);
    int32_t first = 0;
    int32_t second = 0;
    if (!observerAdvance(data->observer, elapsed, countClientTable(), first, second)) return;
    const ProgramRecord* table = clientProgramTable();
    // A new major: the previous one's results and counts go with it.
    clearBattleResults(page);
    majorRecord = table[first];
    majorFile[0] = 0;
    // The copied entry brings the table's own wins and battles along. With the revealed flags just
    // cleared, the recount sets both to 0, so the major starts with no battles on this page.
    recountMajor(data);
    // The table entries are asked for their battles, because majorRecord's count has just been
    // reset. The current index stays -1, so an observer battle is neither stored in results nor
    // counted.
    startShown(data, table[first], table[second],
               table[first].battles() > 0 && table[second].battles() > 0);
}

// The 768 x 768 battle surface at 15/16 of its size: every sixteenth row and column is left
// out (the map's grid lines, at multiples of 48, always stay).
void copyShownView(Surface& surface, const Surface& view) {
    for (int32_t y = 0; y < kBattleShownSide; ++y) {
        // One source row is skipped after every fifteen: y 14 reads row 14, y 15 reads row 16, and
        // y 45 reads row 48, which is a grid line. Columns follow the same rule below.
        const int32_t sy = y + y / 15;
        const int32_t ty = kBattleViewY + y;
        // Rows here and columns below are clipped one by one, so a surface smaller than the shown
        // view is not written outside its pixels.
        if (ty < 0 || ty >= surface.height) continue;
        const Color* from = view.pixels + static_cast<int64_t>(sy) * view.width;
        Color* to = surface.pixels + static_cast<int64_t>(ty) * surface.width;
        for (int32_t x = 0; x < kBattleShownSide; ++x) {
            const int32_t tx = kBattleViewX + x;
            if (tx >= 0 && tx < surface.width) to[tx] = from[x + x / 15];
        }
    }
}

// Sixteen characters are enough for any value: the largest, 4294967295, takes ten digits and the
// closing zero.
void unsignedText(uint32_t value, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%u", value);
}

void renderMajor(Surface& surface, const BattlePageData* data) {
    const FontModule* font = &data->app->font;
    if (majorProgramSet()) {
        drawRecordPicture(surface, majorRecord, kSideX, 24);
        const RecordText name = majorRecord.name();
        const RecordText author = majorRecord.author();
        const int32_t wins = majorRecord.wins();
        const int32_t battles = majorRecord.battles();
        // 3 wins in 4 battles give 75.0; with no battles the ratio is 0.0 and the division is not
        // reached.
        const float ratio =
            battles ? static_cast<float>(wins) * 100.0f / static_cast<float>(battles) : 0.0f;
        drawPageLineFit(surface, font, kTextX, 24, alignTopLeft, kTextColor, 300,
                        text(data, "battle.major"), name.text);
        drawPageLineFit(surface, font, kTextX, 60, alignTopLeft, kTextColor, 300,
                        text(data, "battle.author"), author.text);
        drawPageLine(surface, font, kTextX, 96, alignTopLeft, kTextColor,
                     text(data, "battle.major info"), wins, battles, ratio);
    } else {
        const char* none = text(data, "battle.unspecify");
        drawPageLine(surface, font, kTextX, 24, alignTopLeft, kTextColor,
                     text(data, "battle.major"), none);
        drawPageLine(surface, font, kTextX, 56, alignTopLeft, kTextColor,
                     text(data, "battle.author"), none);
        // The zeros keep the kinds of the arguments used for a set major, two integers and a
        // float, because the same text table entry formats both lines.
        drawPageLine(surface, font, kTextX, 100, alignTopLeft, kTextColor,
                     text(data, "battle.major info"), 0, 0, 0.0f);
    }
}

void renderShownBattle(Surface& surface, BattlePageData* data) {
    const FontModule* font = &data->app->font;
    const BattleReplay& replay = data->replay;
    if (replay.ready) {
        char one[16];
        char two[16];
        unsignedText(data->side1.seed(), one);
        unsignedText(data->side2.seed(), two);
        // The server button starts 278 to the right of kSideX (402 - 124). Limiting the seeds line
        // to 272 while the button is visible keeps a gap of 6 between them.
        const int32_t room = data->serverButton->visible ? kSideWidth - 130 : kSideWidth;
        drawPageLineFit(surface, font, kSideX, 126, alignTopLeft, kTextColor, room,
                        text(data, data->serverBattle ? "battle.server seeds" : "battle.fresh seeds"),
                        one, two);
    }
    // The moment shown and the painted counts, whether playing, paused or ended; before the
    // first battle (or once a new major cleared it) nothing has been played or painted.
    const bool shown = replay.ready != 0;
    drawPageLine(surface, font, kSideX, 152, alignTopLeft, kTextColor, text(data, "battle.vs"),
                 shown ? data->battle.painted1 : 0, shown ? data->battle.painted2 : 0);
    const int32_t played = shown ? data->battle.timePlayed() : 0;
    drawPageLine(surface, font, kSideX + 230, 152, alignTopLeft, kTextColor,
                 text(data, "battle.step"), static_cast<float>(played) / 1000.0f);
    if (shown) {
        int32_t y = 182;
        // The inspector's return value is added to y, so the second side begins 4 below whatever
        // height the first one took, with or without a halt to show.
        y += drawSideInspector(surface, font, data->app->language, data->battle, 1, kSideX, y,
                               kSideWidth, battleHaltSource(data, 1)) + 4;
        drawSideInspector(surface, font, data->app->language, data->battle, 2, kSideX, y,
                          kSideWidth, battleHaltSource(data, 2));
    }
    const ScrollBarData* bar = scrollBarData(data->speedBar);
    drawPageLine(surface, font, kSideX, 356, alignMiddleLeft, kTextColor, text(data, "battle.speed"),
                 bar ? bar->value : 1);
}

void renderBattlePage(Surface& surface, UiObject* page, uint32_t elapsed) {
    BattlePageData* data = battlePageData(page);
    renderMajor(surface, data);
    renderShownBattle(surface, data);
    data->view.fillRaw(0, 0, kBattleViewSide - 1, kBattleViewSide - 1, 0xFFFFFFFF);
    if (data->replay.ready) {
        // A paused battle stands still, its effects too.
        data->battle.render(data->view, data->replay.paused ? 0 : elapsed);
    } else {
        drawEmptyBattleMap(data->view);
    }
    copyShownView(surface, data->view);
    // Drawn after the copy, which covers the same square and would otherwise paint over the panel.
    if (replayAtEnd(data->replay)) {
        drawEndPanel(surface, &data->app->font, data->app->language, data->battle, kBattleViewX,
                     kBattleViewY, kBattleShownSide);
    }
}

// The page's data block was filled by placement new and is plain memory to the object tree, so the
// battle and the view have to be released by hand here.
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
    const bool inRange = k >= 0 && k < kProgramTableSize;
    const int32_t result = inRange && data->revealed[k] ? data->results[k] : ResultNone;
    const UiPoint at = object->parent->absolutePosition();
    const int32_t x = uiToInt(at.x);
    const int32_t centre = uiToInt(at.y + object->parent->height / 2);
    // The text starts at x + 76, so 80 less than the row's width leaves 4 free at the right edge.
    const int32_t room = uiToInt(object->parent->width) - 80;
    drawRecordPicture(surface, *record, x + 18, centre - 24);
    const RecordText name = record->name();
    const RecordText author = record->author();
    // An offline opponent with a reason text cannot be played: chooseOpponent refuses the same
    // rows, so the reason takes the place of a result.
    const char* reason = data->offline ? offlineBotReason(k) : "";
    if (reason[0]) {
        drawPageLineFit(surface, &app.font, x + 76, centre, alignMiddleLeft, kReasonColor, room,
                        lookupText(app.language, "battle.info_reason"), name.text, author.text,
                        reason);
        return;
    }
    if (result == ResultNone) {
        drawPageLineFit(surface, &app.font, x + 76, centre, alignMiddleLeft, kTextColor, room,
                        lookupText(app.language, "battle.info"), name.text, author.text);
        return;
    }
    // Only win and loss are tested below; what remains after ResultNone has been handled is drawn
    // as a tie.
    const char* word = "battle.tie";
    Color color = kTieColor;
    if (result == ResultWin) {
        word = "battle.win";
        color = kWinColor;
    } else if (result == ResultLose) {
        word = "battle.lose";
        color = kLoseColor;
    }
    drawPageLineFit(surface, &app.font, x + 76, centre, alignMiddleLeft, color, room,
                    lookupText(app.language, "battle.info_result"), name.text, author.text,
                    lookupText(app.language, word));
}

int32_t createBattleRow(MemoryPool* pool, UiObject* row, void* user) {
    BattlePageData* data = static_cast<BattlePageData*>(user);
    // The painter's data is a copy of the pointer, not of the page data: sizeof data is the size
    // of an address. renderBattleRow therefore reads it back through a BattlePageData**.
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
    // Keeps the speed within the bar's range, set to 1 to 20 at creation. A speed of 0 would stop
    // the replay while the button still offered to pause it.
    if (value < speed->minimum) value = speed->minimum;
    if (value > speed->maximum) value = speed->maximum;
    data->speed = static_cast<float>(value);
}

// The handler sits on the page itself and takes the page from its first argument, while the
// buttons, list and speed bar receive it as user data.
void onPageKey(UiObject* page, UiEvent event, void*) {
    BattlePageData* data = battlePageData(page);
    switch (event.value()) {
        case kObserverKey: {
            const bool on = observerToggle(data->observer);
            showPageMessage(data, on ? "Observer Mode On" : "Observer Mode Off");
            break;
        }
        case kPauseKey: toggleBattlePause(page); break;
        case kStepBackKey: stepBattle(page, -1); break;
        case kStepForwardKey: stepBattle(page, 1); break;
        case kSkipToEndKey: skipBattleToEnd(page); break;
        default: break;
    }
}

void onPause(UiObject*, UiEvent, void* user) {
    toggleBattlePause(static_cast<UiObject*>(user));
}
void onBack(UiObject*, UiEvent, void* user) {
    stepBattle(static_cast<UiObject*>(user), -1);
}
void onForward(UiObject*, UiEvent, void* user) {
    stepBattle(static_cast<UiObject*>(user), 1);
}
void onEnd(UiObject*, UiEvent, void* user) {
    skipBattleToEnd(static_cast<UiObject*>(user));
}

// Plays the battle the server played: the published copy of the major against the shown
// opponent, both with their stored seeds.
void onServerBattle(UiObject*, UiEvent, void* user) {
    UiObject* page = static_cast<UiObject*>(user);
    BattlePageData* data = battlePageData(page);
    const ProgramRecord* copy = publishedCopy(majorRecord);
    if (!copy) return;
    // Saved before clearBattleResults sets current to -1; otherwise the opponent to play again
    // would be lost.
    const int32_t index = data->current;
    clearBattleResults(page);
    // The copy points into the client table, so clearing the old major's counts has not touched
    // it. Once the major is itself a table entry, publishedCopy gives null and startShown hides
    // the button.
    majorRecord = *copy;
    majorFile[0] = 0;
    recountMajor(data);
    if (index >= 0) {
        // The clearing removed the selection, so it is put back by hand, and the battle is started
        // by a direct call instead of through the list's event. With no opponent shown before,
        // only the major changes.
        listData(data->list)->selected = index;
        chooseOpponent(page, index);
    }
}

UiObject* pageButton(BattlePageData* data, UiObject* page, int32_t x, int32_t y, int32_t width,
                     const char* key, UiHandlerFunction handler) {
    UiObject* button = createPushButton(&data->app->runtime.uiPool, page, x, y, width, 24,
                                        text(data, key), &data->app->font);
    if (button && !button->addHandler(Execute, handler, page)) return nullptr;
    return button;
}

}  // namespace

// Gives write access to the shared record. Whoever fills it should also call setMajorSourceFile,
// since the earlier program's file name otherwise stays in use.
ProgramRecord& majorSlot() {
    return majorRecord;
}

// An image size of 0 stands for "no major chosen".
bool majorProgramSet() {
    return majorRecord.imageSize() != 0;
}

// Null and "" both leave the name empty; a longer name is cut to kHaltFileSize - 1 characters.
void setMajorSourceFile(const char* file) {
    int32_t n = 0;
    for (; file && file[n] && n < kHaltFileSize - 1; ++n) majorFile[n] = file[n];
    majorFile[n] = 0;
}

const HaltSource* battleHaltSource(BattlePageData* data, int32_t side) {
    if (!data || !data->replay.ready || (side != 1 && side != 2)) return nullptr;
    const Contestant* c = data->battle.contestant(side);
    // Asks about the moment shown: after a seek to before the halt the machine is running again,
    // and no source line is given.
    if (!c || !c->machine.halted) return nullptr;
    HaltSource& halt = data->halts[side];
    // One look-up per halt: a seek back and forth shows the same halt again.
    if (!halt.looked || halt.ip != c->haltIp) {
        const ProgramRecord& record = side == 1 ? data->side1 : data->side2;
        findHaltSource(data->app->runtime.uiPool, record, data->sourceFile[side], c->haltIp, halt);
    }
    return halt.line > 0 ? &halt : nullptr;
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
    // Runs the member initialisers in the block createWith reserved for the page. The rows,
    // handlers and replay keep addresses inside this block, so it must not move.
    BattlePageData* data = new (page->data) BattlePageData{};
    data->app = &app;
    data->speed = 1.0f;
    // Index 0 is a real opponent, so "none" has to be -1.
    data->current = -1;
    data->spoilers = settingBoolean(app.config, "battle.spoilers", false) ? 1 : 0;
    data->audio.library = &runtime.resources;
    data->audio.mixer = app.mixer;
    // The replay works on the battle, audio and side records that lie beside it in the same block,
    // so these links must be set before the timeline receives the replay's address.
    data->replay.battle = &data->battle;
    data->replay.audio = &data->audio;
    data->replay.side1 = &data->side1;
    data->replay.side2 = &data->side2;
    data->messageBox = createMessageBox(pool, page, &app.font);
    // The bar begins at 788 + 110 = 898 and the list at 788; taking 908 and 798 from the surface
    // width ends both 10 before the right edge. A width of 1200 gives 292 and 402.
    data->speedBar = createScrollBar(pool, page, kSideX + 110, 344, runtime.surfaceWidth - 908,
                                     24, ScrollHorizontal, ScrollBarSlider);
    data->list = createList(pool, page, kSideX, kBattleListY, runtime.surfaceWidth - 798,
                            runtime.surfaceHeight - kBattleListY - 10, createBattleRow, data);
    data->timeline = createBattleTimeline(pool, page, kTimelineX, kTimelineY, kBattleShownSide,
                                          kTimelineHeight, &data->replay);
    data->pauseButton = pageButton(data, page, 10, kReplayButtonsY, 96, "battle.pause", onPause);
    data->backButton = pageButton(data, page, 112, kReplayButtonsY, 44, "battle.back", onBack);
    data->forwardButton =
        pageButton(data, page, 162, kReplayButtonsY, 44, "battle.forward", onForward);
    data->endButton = pageButton(data, page, 212, kReplayButtonsY, 96, "battle.to end", onEnd);
    data->serverButton = pageButton(data, page, kSideX + kSideWidth - 124, 120, 124,
                                    "battle.server battle", onServerBattle);
    // The parts are created without checks in between and tested together here, before the code
    // below reaches through the button and speed bar pointers.
    bool ok = data->messageBox && data->speedBar && data->list && data->timeline &&
              data->pauseButton && data->backButton && data->forwardButton && data->endButton &&
              data->serverButton && data->view.create(pool, kBattleViewSide, kBattleViewSide);
    if (ok) {
        data->serverButton->visible = 0;
        ScrollBarData* speed = scrollBarData(data->speedBar);
        speed->minimum = 1;
        speed->maximum = 20;
        speed->value = 1;
        speed->reportedValue = 1;
        ok = data->battle.create(&runtime.battlePool, &data->audio, &app.font);
    }
    // Set only after battle.create has succeeded, so freeBattlePage is not registered for a page
    // whose battle was never made.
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

int32_t battleOpponentCount(const BattlePageData* data) {
    return data->offline ? offlineBotCount() : countClientTable();
}

const ProgramRecord* battleOpponent(const BattlePageData* data, int32_t index) {
    // The bound follows the table in use, so an index valid for the client table can give null
    // once the offline bots are listed. An index of -1 gives null too.
    if (index < 0 || index >= battleOpponentCount(data)) return nullptr;
    return data->offline ? &offlineBotTable()[index] : &clientProgramTable()[index];
}

void refillBattleList(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    listClear(data->list);
    const int32_t wasOffline = data->offline;
    data->offline = countClientTable() == 0 ? 1 : 0;
    // Entries of another list are other programs: their results mean nothing here.
    if (wasOffline != data->offline) clearBattleResults(page);
    ProgramRecord* table = data->offline ? offlineBotTable() : clientProgramTable();
    const int32_t count = battleOpponentCount(data);
    // Rows are added in table order, so a row's index is also the index into the table, results
    // and revealed. The rows hold addresses of the table's entries, not copies.
    for (int32_t k = 0; k < count; ++k) listAddItem(data->list, &table[k]);
}

// The major record and its file name stay; only its counts go. The observer's mode is left alone
// as well.
void clearBattleResults(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    for (int32_t k = 0; k < kProgramTableSize; ++k) {
        data->results[k] = ResultNone;
        data->revealed[k] = 0;
    }
    majorRecord.setWins(0);
    majorRecord.setBattles(0);
    listData(data->list)->selected = -1;
    data->current = -1;
    // With ready at 0 the page draws the empty map, the pause and step calls do nothing, and
    // updateBattlePage lets the observer's clock run.
    data->replay.ready = 0;
    data->replay.paused = 0;
    data->serverBattle = 0;
    data->serverButton->visible = 0;
}

void chooseOpponent(UiObject* page, int32_t index) {
    BattlePageData* data = battlePageData(page);
    if (!data) return;
    // Tested before the opponent, so with no major set the user is asked for one whatever row was
    // clicked.
    if (!majorProgramSet()) {
        showPageMessage(data, text(data, "battle.select major"));
        return;
    }
    const ProgramRecord* opponent = battleOpponent(data, index);
    if (!opponent) {
        showPageMessage(data, text(data, "battle.select opponent"));
        return;
    }
    if (data->offline && offlineBotReason(index)[0]) {
        showPageMessage(data, offlineBotReason(index));
        return;
    }
    // As the server played it only when the last scoring run played both.
    const bool fromServer =
        !data->offline && scoredByServer(majorRecord) && scoredByServer(*opponent);
    startShown(data, majorRecord, *opponent, fromServer, majorFile,
               data->offline ? offlineBotFile(index) : "");
    data->current = index;
    // The replay knows its result once prepared, long before the shown battle gets there.
    // battleOpponent has already refused an index outside the list.
    data->results[index] = data->replay.result;
    // With spoilers on, the row shows the result at once; otherwise revealCurrent sets the flag
    // when the replay ends.
    if (data->spoilers || data->replay.reachedEnd) data->revealed[index] = 1;
    recountMajor(data);
}

void toggleBattlePause(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data || !data->replay.ready) return;
    // A replay at its end counts as standing still even when its paused flag is unset, so the
    // button then means "play".
    if (data->replay.paused || replayAtEnd(data->replay)) {
        // Playing on from the end starts the replay again.
        if (replayAtEnd(data->replay)) replaySeek(data->replay, 0);
        replaySetPaused(data->replay, false);
    } else {
        replaySetPaused(data->replay, true);
    }
}

void stepBattle(UiObject* page, int32_t delta) {
    BattlePageData* data = battlePageData(page);
    if (data && data->replay.ready) replayStepBy(data->replay, delta);
}

void skipBattleToEnd(UiObject* page) {
    BattlePageData* data = battlePageData(page);
    if (!data || !data->replay.ready) return;
    replaySkipToEnd(data->replay);
    // Reveals the row at once instead of waiting for the next update. If it was revealed before,
    // the counts stay as they are.
    revealCurrent(data);
}
