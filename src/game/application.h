#pragma once
// Application: the game's one application record and its initialisation. Start-up (src/app)
// fills the executable's directory, calls initialiseApplication once on the main thread before
// the window exists, then hands rootObject to the frame loop and soundEnabled to the sound
// output. Everything the player sees hangs below rootObject: the menu bar, the home picture and
// the five pages, and the invisible client synchronisation object.
//
// The pages find the application through the user data of their handlers; the text table and
// the settings are read only after initialisation, so no lock guards them.

#include <cstdint>

#include "contest/settings.h"
#include "graphics/font_module.h"
#include "media/sound_mixer.h"
#include "platform/runtime_layout.h"
#include "runtime/memory_pool.h"
#include "text/json.h"

struct UiObject;

// The game's own event types. They are dispatched to the handlers of rootObject.
enum GameEventType : uint32_t {
    SyncRequest = 0x1000,      // the rank page's refresh button: restart the synchronisation
    ObserveRequest = 0x1001,   // the rank page's observe button: open the battle page
    TableSynced = 0x2000,      // the synchronisation ended: refill the rank list
    SimulateRequest = 0x9000,  // the join page's simulate button: open the battle page
};

using OpenUrlFunction = bool (*)(const char* url);

struct Application {
    UiObject* rootObject = nullptr;
    UiObject* menuBar = nullptr;
    UiObject* joinPage = nullptr;
    UiObject* rankPage = nullptr;
    UiObject* battlePage = nullptr;
    UiObject* serverPage = nullptr;
    UiObject* homePicture = nullptr;
    UiObject* clientSync = nullptr;
    Runtime runtime;
    FontModule font;              // "assets/gbk_18.qnf", glyphs in dataPool
    SoundMixer* mixer = nullptr;  // in uiPool, 8 voices
    JsonDocument language;        // "assets/language.json", in dataPool
    JsonDocument config;          // "assets/config.json", in dataPool
    MemoryPool serverPool;        // over a 0x4000000-byte block of rootPool

    // Set by start-up before initialisation. The default home page is the language guide
    // "docs/quarnscript.md" in this directory; empty means the working directory.
    char executableDirectory[261] = {};
    // How the home picture opens a page in the system's browser; null prints the address.
    OpenUrlFunction openUrl = nullptr;
    // Set by start-up for a server without a window: the server page's console lines also go
    // to standard output, where the operator sees them.
    bool consoleToStandardOutput = false;
};

// The sound-enabled reference: the application's mixer when this instance plays sound, null for
// a server. Set by initialiseApplication; start-up opens the sound output only when it is set.
extern SoundMixer* soundEnabled;

// The whole application initialisation, beginning with the runtime's. Returns false after
// printing the failing step's line (some steps fail silently); the record is then unusable.
bool initialiseApplication(Application& app);

// "server.enable" is the JSON boolean true.
bool applicationIsServer(const Application& app);

// "window.vsync": frames paced to the display (the default); the JSON boolean false keeps the
// unlimited frame loop, for measuring frames.
bool applicationWantsVsync(const Application& app);

// The five page switches of the menu. To show a page is to make it visible and the other four
// pages (home picture, rank, join, battle, server) invisible.
void showPage(Application& app, UiObject* shown);
void showHomePage(Application& app);
void showRankPage(Application& app);
void showJoinPage(Application& app);
void showBattlePage(Application& app);
void showServerPage(Application& app);
// SimulateRequest and ObserveRequest: refill the battle list, clear its results and selection,
// show the battle page.
void openBattlePage(Application& app);

// The address the home picture opens: the "home.url" setting, else the language guide beside
// the executable as a file:// address. Written into out (cut to size - 1 bytes).
void homeAddress(const Application& app, char* out, int32_t size);
