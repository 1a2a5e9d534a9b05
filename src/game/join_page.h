#pragma once
// The join page: where a player enters a program. A picture (pressed: the picture browser), a
// name, an author and a publish key, a button that loads a QuarnScript source file through the
// code browser and compiles it at once, a button that tries the compiled program on the battle
// page, and a button that publishes it to the server. Every result is shown in its message box.
//
// The publish key is a secret: its field shows one '*' per character, the key itself is kept
// in the page record and only ever leaves in the published record.

#include <cstdint>

#include "battle/program_record.h"
#include "game/halt_source.h"
#include "graphics/surface.h"
#include "runtime/dyn_string.h"

struct Application;
struct UiObject;

constexpr int32_t kJoinPageWidth = 328;
constexpr int32_t kJoinPageHeight = 512;
constexpr int32_t kJoinPictureSide = 128;
constexpr int32_t kJoinSourceLimit = 0x4000;  // a source file must be shorter than this

struct JoinPageData {
    Application* app;
    UiObject* pictureButton;
    UiObject* nameField;
    UiObject* authorField;
    UiObject* keyField;
    UiObject* loadButton;
    UiObject* simulateButton;
    UiObject* joinButton;
    UiObject* messageBox;
    UiObject* reportPanel;  // a failed compile's report, until the player closes it
    UiObject* codeBrowser;
    UiObject* pictureBrowser;
    DynString source;
    char sourceFile[kHaltFileSize];  // the loaded file's name after its folders
    uint8_t* image;      // the compiled image, recordImageField bytes from the page's pool
    uint32_t imageSize;  // 0: no program compiled
    Surface picture128;
    Surface picture48;
    char key[recordTextField];  // the publish key as typed (the field shows stars)
    uint32_t serverAddress;     // network byte order
    uint16_t serverPort;        // network byte order
    uint8_t* buildRegion;       // recordBuildPoolSize bytes for each build's fresh compiler
    const char* lastMessage;    // the text the message box last showed (for tests)
    int32_t published;          // publishes that the server stored
    bool publishPending;        // Publish was pressed while the server still held the address
};

// Finds the server address ("server.ip", else "server.host" by a DNS query) and port
// ("server.listen"). False when no address can be found.
bool resolveServerAddress(const Application& app, uint32_t& address, uint16_t& port);

// Creates the page as a child of the application's root at (x, y). Null when no server
// address can be found or the pool is exhausted.
UiObject* createJoinPage(Application& app, float x, float y);
JoinPageData* joinPageData(UiObject* page);

// The handlers' work, callable from tests: load and compile a source file, take a picture
// file, simulate, publish. Each shows its result in the message box.
void joinLoadSource(UiObject* page, const char* path);
void joinLoadPicture(UiObject* page, const char* path);
void joinSimulate(UiObject* page);
void joinPublish(UiObject* page);

// The base name shown on the load button: the part after the last '/' or '\\', cut at its
// first '.', at most 95 characters.
void sourceBaseName(const char* path, char out[96]);
