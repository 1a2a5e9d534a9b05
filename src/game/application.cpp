// Application initialisation in its fixed order, the menu's page switches and the game-wide
// events of the root object.

#include "game/application.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "game/battle_page.h"
#include "game/home_page.h"
#include "game/join_page.h"
#include "game/main_menu.h"
#include "game/rank_page.h"
#include "game/server_page.h"
#include "game/sync_object.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "runtime/random_state.h"
#include "ui/ui_object.h"

// Builds the application in one pass and then switches its pages. Initialisation goes from the
// runtime to the documents, font and sounds, then the mixer, the object tree and last the root's
// handlers. The order carries meaning: the settings must be loaded before applicationIsServer is
// asked, and the root object must exist before the pages are hung below it. Afterwards menu
// switches and root events meet in showPage, with the Application record passed along as the
// handlers' user data.
SoundMixer* soundEnabled = nullptr;

namespace {

constexpr uint32_t kServerPoolSize = 0x4000000;

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// The file's bytes are freed whether or not the parse succeeded, so the document must keep nothing
// that points into them.
bool loadDocument(JsonDocument& document, MemoryPool* pool, const char* path) {
    document.init(pool);
    FileContent file = fileReadWhole(path);
    if (!file.data) return false;
    const bool parsed = document.load(reinterpret_cast<const char*>(file.data));
    fileContentFree(file);
    return parsed;
}

bool loadFont(FontModule& font, MemoryPool* pool) {
    font.init(pool);
    FileContent file = fileReadWhole("assets/gbk_18.qnf");
    if (!file.data) return false;
    const bool loaded = font.load(file.data, file.size);
    fileContentFree(file);
    return loaded;
}

// False stands for an unreadable file and for one addSound refuses, so the caller's "missing" line
// can mean either.
bool loadSound(ResourceLibrary& library, const char* name, const char* path) {
    FileContent file = fileReadWhole(path);
    if (!file.data) return false;
    const bool added = library.addSound(name, file.data, file.size);
    fileContentFree(file);
    return added;
}

void onTableSynced(UiObject*, UiEvent, void* user) {
    auto* app = static_cast<Application*>(user);
    refillRankList(app->rankPage);
}

void onSyncRequest(UiObject*, UiEvent, void* user) {
    auto* app = static_cast<Application*>(user);
    restartSyncObject(app->clientSync);
}

void onOpenBattlePage(UiObject*, UiEvent, void* user) {
    openBattlePage(*static_cast<Application*>(user));
}

}  // namespace

bool applicationIsServer(const Application& app) {
    return settingBoolean(app.config, "server.enable", false);
}

bool applicationWantsVsync(const Application& app) {
    return settingBoolean(app.config, "window.vsync", true);
}

void showPage(Application& app, UiObject* shown) {
    UiObject* pages[] = {app.homePicture, app.rankPage, app.joinPage, app.battlePage,
                         app.serverPage};
    // A page not yet created is skipped. Passing null, or an object that is not in the array,
    // hides every page that exists.
    for (UiObject* page : pages) {
        if (page) page->visible = page == shown ? 1 : 0;
    }
}

void showHomePage(Application& app) {
    showPage(app, app.homePicture);
}

// Only starts the synchronisation; the list is refilled later, by onTableSynced, when the
// TableSynced event arrives.
void showRankPage(Application& app) {
    restartSyncObject(app.clientSync);
    showPage(app, app.rankPage);
}

void showJoinPage(Application& app) {
    showPage(app, app.joinPage);
    refillBattleList(app.battlePage);
}

void showBattlePage(Application& app) {
    showPage(app, app.battlePage);
    refillBattleList(app.battlePage);
}

void showServerPage(Application& app) {
    showPage(app, app.serverPage);
}

// Unlike showBattlePage, this also drops the earlier results and the shown replay. The major
// record stays, with its wins and battles set to 0.
void openBattlePage(Application& app) {
    refillBattleList(app.battlePage);
    clearBattleResults(app.battlePage);
    showPage(app, app.battlePage);
}

bool initialiseApplication(Application& app) {
    Runtime& runtime = app.runtime;
    if (!runtime.init()) return false;

    const CalendarTime now = utcCalendarTime();
    // Day, hour and second fill separate groups of decimal digits: day 17, hour 9, second 42 give
    // 170942.
    randomSeed(static_cast<uint64_t>(now.dayOfMonth) * 10000u +
               static_cast<uint64_t>(now.hour) * 100u + static_cast<uint64_t>(now.second));

    if (!loadDocument(app.language, &runtime.dataPool, "assets/language.json")) {
        say("assets/language.json error\n");
        return false;
    }
    if (!loadDocument(app.config, &runtime.dataPool, "assets/config.json")) {
        say("assets/config.json error\n");
        return false;
    }
    if (!loadFont(app.font, &runtime.dataPool)) {
        say("assets/gbk_18.qnf missing\n");
        return false;
    }
    if (!loadSound(runtime.resources, "fire", "assets/fire.wav")) {
        say("fire.wav missing\n");
        return false;
    }
    if (!loadSound(runtime.resources, "explosion", "assets/explosion.wav")) {
        say("explosion.wav missing\n");
        return false;
    }

    void* mixerBlock = runtime.uiPool.allocate(sizeof(SoundMixer));
    if (!mixerBlock) return false;
    std::memset(mixerBlock, 0, sizeof(SoundMixer));
    app.mixer = new (mixerBlock) SoundMixer;
    app.mixer->init(&runtime.uiPool);
    // A server still gets its mixer, because the battle page stores app.mixer; only this reference
    // stays null.
    soundEnabled = applicationIsServer(app) ? nullptr : app.mixer;

    app.rootObject = UiObject::create(&runtime.uiPool, nullptr, 0, 0, 0, 0, 0);
    if (!app.rootObject) return false;
    app.menuBar = createMainMenuBar(app);
    if (!app.menuBar) return false;

    // 64 MiB, taken whatever "server.enable" says, since the server page is created in every
    // instance and is given this pool.
    void* serverBlock = runtime.rootPool.allocate(kServerPoolSize);
    if (!serverBlock) return false;
    std::memset(serverBlock, 0, kServerPoolSize);
    app.serverPool.create(serverBlock, kServerPoolSize);

    if (!addMainMenuItems(app)) return false;

    const float pageWidth = static_cast<float>(runtime.surfaceWidth);
    // The rank and server pages start at y 24, so they are 24 shorter to end at the surface's
    // lower edge: a height of 768 leaves 744.
    const float pageHeight = static_cast<float>(runtime.surfaceHeight - 24);
    app.homePicture = createHomePicture(app);
    if (!app.homePicture) return false;

    app.rankPage = createRankPage(app, 0, 24, pageWidth, pageHeight);
    if (!app.rankPage) return false;
    // Each page but the home picture has its visible flag cleared after creation, so that the
    // start does not show them stacked on each other.
    app.rankPage->visible = 0;

    app.joinPage = createJoinPage(app, static_cast<float>(runtime.surfaceWidth / 2 - 220),
                                  static_cast<float>(runtime.surfaceHeight / 2 - 240));
    if (!app.joinPage) return false;
    app.joinPage->visible = 0;

    app.battlePage = createBattlePage(app);
    if (!app.battlePage) {
        say("battle failed\n");
        return false;
    }
    app.battlePage->visible = 0;

    app.clientSync = createSyncObject(app);
    if (!app.clientSync) {
        say("up-to-date failed\n");
        return false;
    }

    ServerPageSetup serverSetup;
    serverSetup.pool = &app.serverPool;
    serverSetup.parent = app.rootObject;
    serverSetup.font = &app.font;
    serverSetup.config = &app.config;
    serverSetup.runServer = applicationIsServer(app);
    serverSetup.echoToStandardOutput = &app.consoleToStandardOutput;
    app.serverPage = createServerPage(serverSetup, 0, 24, pageWidth, pageHeight);
    if (!app.serverPage) {
        say("Server failed\n");
        return false;
    }
    app.serverPage->visible = 0;

    UiObject* root = app.rootObject;
    // The handlers keep the address of app as user data, so the record must stay where it is while
    // the root can still dispatch events.
    if (!root->addHandler(TableSynced, onTableSynced, &app) ||
        !root->addHandler(SyncRequest, onSyncRequest, &app) ||
        !root->addHandler(SimulateRequest, onOpenBattlePage, &app) ||
        !root->addHandler(ObserveRequest, onOpenBattlePage, &app)) {
        return false;
    }
    return true;
}
