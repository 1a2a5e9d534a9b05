// The join page: fields, browsers, load and compile, simulate and publish.

#include "game/join_page.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "contest/client_pacing.h"
#include "contest/client_sync.h"
#include "contest/protocol.h"
#include "game/application.h"
#include "game/battle_page.h"
#include "game/compile_report.h"
#include "graphics/texture.h"
#include "graphics/texture_draw.h"
#include "platform/file_system.h"
#include "platform/sockets.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/contest_limits.h"
#include "ui/button.h"
#include "ui/edit_box.h"
#include "ui/file_browser.h"
#include "ui/message_box.h"
#include "ui/text_widgets.h"
#include "ui/ui_object.h"

namespace {

// Source files the code browser offers: the guide's ".qs", and C-like ".c" and ".txt" texts.
constexpr char kCodePatterns[] = ".qs\0.QS\0.c\0.C\0.txt\0.TXT\0";
// Each ending carries its own zero, and the literal's closing zero adds an empty entry after the
// last; a new ending needs its \0 too. The spellings in upper and lower case are listed one by
// one.
constexpr char kPicturePatterns[] = ".png\0.PNG\0.Png\0";
// This size serves both file browsers and the compile report, which all open at the same place
// over the page.
constexpr int32_t kBrowserWidth = 800;
constexpr int32_t kBrowserHeight = 600;

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// lastMessage keeps the key, not the translated text, so it does not depend on the chosen
// language.
void showJoinMessage(JoinPageData* data, const char* key) {
    data->lastMessage = key;
    showMessage(data->messageBox, lookupText(data->app->language, key));
}

// The file browser's host functions, one pair of filters per browser.
int32_t countDirectories(const char* path, const char*) {
    // The host's second argument is not used: directories are listed without a pattern.
    return fileCountEntries(path, FileEntryDirectories, nullptr);
}
int32_t listDirectories(const char* path, int32_t capacity, char (*names)[fileBrowserNameSize],
                        const char*) {
    return fileListEntries(path, capacity, names, FileEntryDirectories, nullptr);
}
// Counting and listing must use the same kind and the same patterns, or the count would not fit
// the names that listCodeFiles delivers.
int32_t countCodeFiles(const char* path) {
    return fileCountEntries(path, FileEntryFiles, kCodePatterns);
}
int32_t listCodeFiles(const char* path, int32_t capacity, char (*names)[fileBrowserNameSize]) {
    return fileListEntries(path, capacity, names, FileEntryFiles, kCodePatterns);
}
// The same pair for the picture browser; createJoinPage exchanges just these two functions in its
// copy of the code browser's host.
int32_t countPictureFiles(const char* path) {
    return fileCountEntries(path, FileEntryFiles, kPicturePatterns);
}
int32_t listPictureFiles(const char* path, int32_t capacity, char (*names)[fileBrowserNameSize]) {
    return fileListEntries(path, capacity, names, FileEntryFiles, kPicturePatterns);
}

// Decodes the picture file into the two page pictures; false (pictures unchanged) when it
// does not load.
bool takePicture(JoinPageData* data, MemoryPool* pool, const uint8_t* bytes, int32_t size,
                 bool scaleLarge) {
    // Everything is built in local surfaces first, and the page's pictures are replaced only when
    // both sizes exist.
    Surface loaded;
    if (!loadTexture(pool, bytes, size, loaded)) return false;
    Surface large;
    Surface small;
    bool ok = true;
    if (scaleLarge) {
        ok = resampleTexture(pool, loaded, kJoinPictureSide, kJoinPictureSide, large);
    } else {
        large = loaded;
        // large now owns the pixels; emptying loaded keeps the free() below from releasing them
        // under it.
        loaded = Surface{};
    }
    // The small picture is made from the large one, so both show the same image; it is not tried
    // when the large one failed.
    ok = ok && resampleTexture(pool, large, recordPictureSide, recordPictureSide, small);
    loaded.free();
    if (!ok) {
        large.free();
        small.free();
        return false;
    }
    // Past this point nothing can fail, so the old pictures can go and the page takes the new
    // surfaces over.
    data->picture128.free();
    data->picture48.free();
    data->picture128 = large;
    data->picture48 = small;
    return true;
}

// Never null, so the callers can measure and format the result directly.
const char* fieldText(UiObject* field) {
    const char* text = fieldValue(field);
    return text ? text : "";
}

// Builds the record of the page's program: name, author and key (each cut to 31 characters),
// the source (cut to 16,383 characters), the image and picture 48.
void buildPageRecord(JoinPageData* data, ProgramRecord& record) {
    // The target may hold an earlier program (the major slot, or the static record of
    // sendPublished), and parts that are not set below would otherwise remain.
    record.clear();
    char text[recordTextField];
    std::snprintf(text, sizeof text, "%s", fieldText(data->nameField));
    record.setName(text);
    std::snprintf(text, sizeof text, "%s", fieldText(data->authorField));
    record.setAuthor(text);
    std::snprintf(text, sizeof text, "%s", data->key);
    record.setKey(text);
    uint32_t length = static_cast<uint32_t>(data->source.length);
    // Only the stored text is cut; the image was compiled from the whole source. A source of
    // 20,000 characters travels with its first 16,383 and its full image.
    if (length > recordSourceMax) length = recordSourceMax;
    record.setSource(data->source.text(), length);
    if (data->imageSize) record.setImage(data->image, data->imageSize);
    // The record takes this one size only. When no picture has loaded yet, picture48 is still
    // empty and the record goes without.
    if (data->picture48.width == static_cast<int32_t>(recordPictureSide) &&
        data->picture48.height == static_cast<int32_t>(recordPictureSide)) {
        record.setPicture(data->picture48);
    }
}

bool textLengthValid(const char* text) {
    const size_t n = std::strlen(text);
    return n >= 1 && n <= recordTextMax;
}

void renderJoinPage(Surface&, UiObject* page, uint32_t) {
    JoinPageData* data = joinPageData(page);
    const float w = page->width;
    // The layout is done anew at every drawing, which is why createJoinPage gives no real
    // positions to these widgets. All of it follows from the page's width.
    UiObject* picture = data->pictureButton;
    picture->x = w / 2 - picture->width / 2;
    picture->y = 0;
    float y = picture->y + picture->height + 12;
    UiObject* column[] = {data->nameField, data->authorField, data->keyField, data->loadButton};
    for (UiObject* item : column) {
        // Centred, then moved 32 to the left: on a page 640 wide, an item of width 328 starts at
        // 320 - 164 - 32 = 124. Each item sits 12 below the one before it.
        item->x = w / 2 - item->width / 2 - 32;
        item->y = y;
        y += item->height + 12;
    }
    // The two buttons share a row, each 16 from the page's middle, which leaves a gap of 32
    // between them.
    data->simulateButton->x = w / 2 - data->simulateButton->width - 16;
    data->simulateButton->y = y;
    data->joinButton->x = w / 2 + 16;
    data->joinButton->y = y;
}

void freeJoinPage(UiObject* page) {
    JoinPageData* data = joinPageData(page);
    data->source.free();
    data->picture128.free();
    data->picture48.free();
    // The two blocks may be null, as createJoinPage also destroys a page whose allocations failed.
    if (data->image) page->pool->free(data->image);
    if (data->buildRegion) page->pool->free(data->buildRegion);
}

void openBrowser(UiObject* browser) {
    browser->visible = 1;
    browser->makeModal();
    // The browsers are made once and stay hidden between uses, so the list is refreshed at each
    // opening to take in files that changed meanwhile.
    refreshFileBrowser(browser);
}

void onPicturePressed(UiObject* button, UiEvent event, void* user) {
    if (!button->contains(event.x(), event.y())) return;
    openBrowser(joinPageData(static_cast<UiObject*>(user))->pictureBrowser);
}

void onLoadPressed(UiObject*, UiEvent, void* user) {
    openBrowser(joinPageData(static_cast<UiObject*>(user))->codeBrowser);
}

// The path the browser's Ok chose, in a string of the page's pool; false when none.
bool chosenPath(UiObject* browser, DynString& path) {
    // The caller frees path in either case, also when no path was chosen.
    return path.init(browser->pool) && fileBrowserSelectedPath(browser, path);
}

void onCodeChosen(UiObject* browser, UiEvent, void* user) {
    DynString path;
    // joinLoadSource copies what it needs of the path, so the string can be freed right after the
    // call.
    if (chosenPath(browser, path)) joinLoadSource(static_cast<UiObject*>(user), path.text());
    path.free();
}

void onPictureChosen(UiObject* browser, UiEvent, void* user) {
    DynString path;
    if (chosenPath(browser, path)) joinLoadPicture(static_cast<UiObject*>(user), path.text());
    path.free();
}

void onSimulatePressed(UiObject*, UiEvent, void* user) {
    joinSimulate(static_cast<UiObject*>(user));
}

void onJoinPressed(UiObject*, UiEvent, void* user) {
    joinPublish(static_cast<UiObject*>(user));
}

// The key field shows stars: every edit of its box is carried over into the kept key, and the
// box is given back one '*' per character with the caret where it was.
void onKeyEdited(UiObject* box, UiEvent, void* user) {
    JoinPageData* data = joinPageData(static_cast<UiObject*>(user));
    EditBoxData* edit = editBoxData(box);
    const char* shown = editText(box);
    const int32_t shownLength = static_cast<int32_t>(std::strlen(shown));
    const int32_t keyLength = static_cast<int32_t>(std::strlen(data->key));
    // The caret is brought into the shown text first, because the positions below are computed
    // from it.
    int32_t caret = edit->caret;
    if (caret < 0) caret = 0;
    if (caret > shownLength) caret = shownLength;
    char key[recordTextField] = {};
    // The box holds stars for the old characters, so only the change in length and the caret tell
    // what was edited. Longer means that text was inserted and the caret stands behind it.
    if (shownLength > keyLength) {
        const int32_t added = shownLength - keyLength;
        // First inserted position: with the key "abc", the box "**X*" and the caret at 3, added is
        // 1 and at is 2, so the new key is "ab" + "X" + "c".
        const int32_t at = caret - added < 0 ? 0 : caret - added;
        int32_t n = 0;
        for (int32_t i = 0; i < at && n < static_cast<int32_t>(recordTextMax); ++i)
            key[n++] = data->key[i];
        // All three loops stop at recordTextMax characters, which leaves the array's last zero as
        // the end of the text.
        for (int32_t i = 0; i < added && n < static_cast<int32_t>(recordTextMax); ++i)
            key[n++] = shown[at + i];
        for (int32_t i = at; i < keyLength && n < static_cast<int32_t>(recordTextMax); ++i)
            key[n++] = data->key[i];
    } else if (shownLength < keyLength) {
        // The removed characters stood at the caret: with the key "abcd", three stars and the
        // caret at 1, index 1 is left out and "acd" remains. This holds for deleting before the
        // caret as well as behind it.
        const int32_t removed = keyLength - shownLength;
        int32_t n = 0;
        for (int32_t i = 0; i < keyLength; ++i) {
            if (i >= caret && i < caret + removed) continue;
            key[n++] = data->key[i];
        }
    } else {
        // Equal lengths are also the state after this function's own setEditText, so key and box
        // stay as they are.
        return;
    }
    // The whole array is copied with its zeros, so no tail of a longer old key remains.
    std::memcpy(data->key, key, sizeof key);
    char stars[recordTextField] = {};
    const int32_t length = static_cast<int32_t>(std::strlen(data->key));
    for (int32_t i = 0; i < length; ++i) stars[i] = '*';
    setEditText(box, stars);
    // Set after the text, so the caret ends where the player had it, or at the end when the key
    // was cut.
    edit->caret = caret > length ? length : caret;
    updateEditScroll(box);
    std::memset(key, 0, sizeof key);
}

UiObject* makeField(MemoryPool* pool, UiObject* page, const Application& app, const char* key,
                    int32_t maxLength) {
    UiObject* field = createLabelledField(pool, page, lookupText(app.language, key), &app.font);
    // The limit applies to the edit box inside the labelled field. A null field is passed on and
    // caught by createJoinPage's common test.
    if (field) editBoxData(labelledFieldData(field)->edit)->maxLength = maxLength;
    return field;
}

void browserStartPath(const Application& app, const char* sub, char* out, int32_t size) {
    const char* root = app.executableDirectory[0] ? app.executableDirectory : ".";
    std::snprintf(out, static_cast<size_t>(size), "%s/%s", root, sub);
    // A folder that is missing or empty gives no useful start, so the browser opens one level up:
    // "/opt/game/bots" becomes "/opt/game".
    if (fileCountEntries(out, FileEntryAll, nullptr) <= 0) {
        std::snprintf(out, static_cast<size_t>(size), "%s", root);
    }
}

ClientPeer joinPeer(const JoinPageData* data) {
    ClientPeer peer;
    peer.serverAddress = data->serverAddress;
    peer.serverPort = data->serverPort;
    return peer;
}

// Runs the publish exchange with the page's record and shows its result.
void sendPublished(JoinPageData* data) {
    // Cleared before the exchange, so the page's next update does not send the same request again.
    data->publishPending = false;
    // One static record serves all calls, so its bulk is not on the stack; it is cleared after the
    // exchange because it would otherwise keep the key and the source.
    static ProgramRecord record;
    buildPageRecord(data, record);
    const PublishOutcome outcome = clientPublish(data->serverAddress, data->serverPort, record);
    record.clear();
    // Only two replies have their own message; every other outcome, a failed connection among
    // them, is told as a failed connect.
    if (outcome.reply == PublishKeyNotConfigured) {
        showJoinMessage(data, "join.invalid key");
    } else if (outcome.reply == PublishStored) {
        ++data->published;
        showJoinMessage(data, "join.publish succeeded");
    } else {
        showJoinMessage(data, "join.connect failed");
    }
}

void updateJoinPage(UiObject* page, uint32_t) {
    JoinPageData* data = joinPageData(page);
    // A delayed publish goes out at the first update that finds the waiting time over. The record
    // is built only then, so it carries the fields as they stand at that moment.
    if (data->publishPending && clientPacingWait(joinPeer(data)) == 0) sendPublished(data);
}

}  // namespace

bool resolveServerAddress(const Application& app, uint32_t& address, uint16_t& port) {
    return clientServerAddress(app.config, address, port);
}

JoinPageData* joinPageData(UiObject* page) {
    return page ? static_cast<JoinPageData*>(page->data) : nullptr;
}

// The file's name after its last separator.
const char* fileNameOf(const char* path) {
    // Both kinds of separator count; a path without any is returned whole, and one that ends in a
    // separator gives the empty text.
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

void sourceBaseName(const char* path, char out[96]) {
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') start = p + 1;
    }
    int32_t n = 0;
    // The name ends at its first dot, so "bots/my.walker.qs" gives "my" and ".qs" gives an empty
    // name, which nameAfterFile ignores. At most 95 characters leave room for the zero.
    while (start[n] && start[n] != '.' && n < 95) {
        out[n] = start[n];
        ++n;
    }
    out[n] = 0;
}

UiObject* createJoinPage(Application& app, float x, float y) {
    uint32_t address = 0;
    uint16_t port = 0;
    // Tested before anything is allocated, so this return has nothing to clean up.
    if (!resolveServerAddress(app, address, port)) {
        say("no server address: set \"server.ip\" or \"server.host\" in assets/config.json\n");
        return nullptr;
    }
    MemoryPool* pool = &app.runtime.uiPool;
    UiObject* page = UiObject::createWith(pool, app.rootObject, x, y, 0, kJoinPageWidth,
                                          kJoinPageHeight, UiPlainKind, updateJoinPage, renderJoinPage,
                                          nullptr, nullptr, sizeof(JoinPageData));
    if (!page) return nullptr;
    JoinPageData* data = new (page->data) JoinPageData{};
    data->app = &app;
    data->serverAddress = address;
    data->serverPort = port;
    // Set only once the data block is constructed, because freeJoinPage reads it; from here on,
    // destroying the page also releases what the block owns.
    page->free = freeJoinPage;
    bool ok = data->source.init(pool);
    // Both blocks are allocated once and used again by every load: image keeps the accepted
    // program, buildRegion is the compiler's working memory.
    data->image = static_cast<uint8_t*>(pool->allocate(recordImageField));
    data->buildRegion = static_cast<uint8_t*>(pool->allocate(recordBuildPoolSize));
    ok = ok && data->image && data->buildRegion;

    FileContent gear = fileReadWhole("assets/gear.png");
    // The starting picture is optional: when it is missing or does not load, ok is untouched and
    // the page opens without it. It is used at its own size, unlike a picture the player picks.
    if (ok && gear.data) takePicture(data, pool, gear.data, gear.size, false);
    fileContentFree(gear);

    const FontModule* font = &app.font;
    data->pictureButton =
        ok ? createPushButton(pool, page, 0, 0, kJoinPictureSide, kJoinPictureSide, nullptr, font)
           : nullptr;
    // The button points at the page's surface itself, so a picture taken later by takePicture
    // shows without another call.
    if (data->pictureButton) pushButtonData(data->pictureButton)->picture = &data->picture128;
    // The widgets are created without a test after each; a null stays in its member and is found
    // by the common test below.
    data->nameField = makeField(pool, page, app, "join.name", 30);
    data->authorField = makeField(pool, page, app, "join.author", 30);
    data->keyField = makeField(pool, page, app, "join.key", 24);
    data->loadButton =
        createBracketButton(pool, page, 328, lookupText(app.language, "join.load"), font);
    data->simulateButton =
        createBracketButton(pool, page, 128, lookupText(app.language, "join.simulate"), font);
    data->joinButton =
        createBracketButton(pool, page, 128, lookupText(app.language, "join.join"), font);
    char codeStart[600];
    char pictureStart[600];
    browserStartPath(app, "bots", codeStart, sizeof codeStart);
    browserStartPath(app, "assets", pictureStart, sizeof pictureStart);
    FileBrowserHost codeHost;
    codeHost.countDirectories = countDirectories;
    codeHost.countFiles = countCodeFiles;
    codeHost.listDirectories = listDirectories;
    codeHost.listFiles = listCodeFiles;
    // A copy of the code browser's host: the directory functions stay, only the file filters
    // differ.
    FileBrowserHost pictureHost = codeHost;
    pictureHost.countFiles = countPictureFiles;
    pictureHost.listFiles = listPictureFiles;
    data->codeBrowser = createFileBrowser(pool, page, -128, -64, kBrowserWidth, kBrowserHeight,
                                          font, codeHost, codeStart);
    data->pictureBrowser = createFileBrowser(pool, page, -128, -64, kBrowserWidth, kBrowserHeight,
                                             font, pictureHost, pictureStart);
    data->messageBox = createMessageBox(pool, page, font);
    data->reportPanel =
        createCompileReport(pool, page, -128, -64, kBrowserWidth, kBrowserHeight,
                            lookupText(app.language, "join.compile report"), font);
    // This test must come before the handlers are added, since that line reaches through these
    // pointers; the leading ok && then skips it altogether.
    ok = ok && data->reportPanel && data->pictureButton && data->nameField && data->authorField && data->keyField &&
         data->loadButton && data->simulateButton && data->joinButton && data->codeBrowser &&
         data->pictureBrowser && data->messageBox;
    ok = ok && data->pictureButton->addHandler(CursorDown, onPicturePressed, page) &&
         bracketButtonData(data->loadButton)->button->addHandler(Execute, onLoadPressed, page) &&
         data->codeBrowser->addHandler(Execute, onCodeChosen, page) &&
         data->pictureBrowser->addHandler(Execute, onPictureChosen, page) &&
         bracketButtonData(data->simulateButton)
             ->button->addHandler(Execute, onSimulatePressed, page) &&
         bracketButtonData(data->joinButton)->button->addHandler(Execute, onJoinPressed, page) &&
         labelledFieldData(data->keyField)->edit->addHandler(ValueChanged, onKeyEdited, page);
    if (!ok) {
        UiObject::destroy(page);
        return nullptr;
    }
    // Hidden only after the tests, when both pointers are known to be set; openBrowser shows them.
    data->codeBrowser->visible = 0;
    data->pictureBrowser->visible = 0;
    return page;
}

namespace {

// Every load that does not end in a compiled program forgets the one loaded before, and the
// load button says that none is loaded, so Publish never sends an older program.
void forgetProgram(JoinPageData* data) {
    // Size 0 is the mark for "no program" that joinSimulate, joinPublish and buildPageRecord read;
    // the old bytes in image are left but no longer used.
    data->imageSize = 0;
    setButtonText(bracketButtonData(data->loadButton)->button,
                  lookupText(data->app->language, "join.load"));
}

// A successful load names a program that has no name yet after its file.
void nameAfterFile(JoinPageData* data, const char* base) {
    UiObject* edit = labelledFieldData(data->nameField)->edit;
    // A name already in the box is never replaced, so loading another file later keeps it.
    if (editText(edit)[0] != 0 || base[0] == 0) return;
    char name[recordTextField];
    const int32_t limit = editBoxData(edit)->maxLength;
    // Cut to the box's own limit, so the player could have typed the same name; 31 stands in when
    // the box has none.
    std::snprintf(name, sizeof name, "%.*s", limit > 0 ? limit : 31, base);
    setEditText(edit, name);
}

}  // namespace

void joinLoadSource(UiObject* page, const char* path) {
    JoinPageData* data = joinPageData(page);
    if (!data || !path) return;
    FileContent file = fileReadWhole(path);
    // An empty file is treated like one that cannot be read.
    if (!file.data || file.size <= 0) {
        fileContentFree(file);
        forgetProgram(data);
        showJoinMessage(data, "join.cannot read");
        return;
    }
    // Tested before the text is taken over, so a file that is too large leaves the previous source
    // in place, though its program is forgotten.
    if (file.size >= kJoinSourceLimit) {
        fileContentFree(file);
        forgetProgram(data);
        showJoinMessage(data, "size too large(>32kb)");
        return;
    }
    std::printf("code size:%d bytes\n", file.size);
    std::fflush(stdout);
    // No length is passed, so the text ends at the first zero byte and a zero must follow the
    // file's bytes.
    data->source.set(reinterpret_cast<const char*>(file.data));
    fileContentFree(file);
    // Forgotten before the build starts, so none of the returns below has to do it.
    forgetProgram(data);
    char base[96];
    sourceBaseName(path, base);
    // Kept for joinSimulate, which names the source of the major slot with it; cut to the size of
    // the inspector's file field.
    formatInto(data->sourceFile, kHaltFileSize, "%1", fileNameOf(path));

    // The pool of the previous load marked this region for the sanitizer, so it has to be released
    // before memset may write over it.
    MemoryPool::releaseRegion(data->buildRegion, recordBuildPoolSize);
    std::memset(data->buildRegion, 0, recordBuildPoolSize);
    MemoryPool buildPool;
    buildPool.create(data->buildRegion, recordBuildPoolSize);
    BuildJob job;
    BytecodeImage image;
    // Image and job both take their memory from buildPool and are released before every return,
    // while the region itself stays with the page.
    image.init(&buildPool);
    bool built = job.init(&buildPool) && buildContestProgram(job, data->source.text(), image);
    if (!built) {
        // The report names the file as the player knows it: its name after the last separator.
        static char report[compileReportSize];
        // Must run before job.release(), since it reads the job's error text and location.
        formatCompileReport(job, data->source.text(), fileNameOf(path), report,
                            compileReportSize);
        image.release();
        job.release();
        // Set directly, because this failure is shown in the report panel and not through
        // showJoinMessage.
        data->lastMessage = "join.compile failed";
        showCompileReport(data->reportPanel, report);
        return;
    }
    std::printf("bin size:%d bytes\n", static_cast<int32_t>(image.size()));
    std::fflush(stdout);
    const char* limit =
        image.size() < 84 ? "join.size too large" : contestLimitFailure(image.data(), image.size());
    // limit is null as long as no rule was broken. This last test keeps the copy below within
    // data->image, which holds recordImageField bytes.
    if (!limit && image.size() > recordImageField) limit = "join.size too large";
    if (limit) {
        image.release();
        job.release();
        showJoinMessage(data, limit);
        return;
    }
    // The image lies in the build region, which the next load clears, so the page keeps its own
    // copy. imageSize then marks a program as loaded.
    std::memcpy(data->image, image.data(), image.size());
    data->imageSize = image.size();
    image.release();
    job.release();
    showJoinMessage(data, "join.compile done");
    char label[256];
    formatInto(label, sizeof label, lookupText(data->app->language, "join.code loaded"), base);
    setButtonText(bracketButtonData(data->loadButton)->button, label);
    nameAfterFile(data, base);
}

void joinLoadPicture(UiObject* page, const char* path) {
    JoinPageData* data = joinPageData(page);
    if (!data || !path) return;
    FileContent file = fileReadWhole(path);
    // The player's picture is scaled to the page's size. One that does not load leaves the old
    // pictures and shows no message.
    if (file.data) takePicture(data, page->pool, file.data, file.size, true);
    fileContentFree(file);
}

void joinSimulate(UiObject* page) {
    JoinPageData* data = joinPageData(page);
    if (!data) return;
    // A simulation needs only a name and a program; author and key are asked for by joinPublish
    // alone.
    if (!textLengthValid(fieldText(data->nameField))) {
        showJoinMessage(data, "join.invalid name");
        return;
    }
    if (data->imageSize == 0) {
        showJoinMessage(data, "join.invalid code");
        return;
    }
    // The record is written straight into the major slot, and its file name set, before the
    // request is raised, so that whoever answers it finds both ready.
    buildPageRecord(data, majorSlot());
    setMajorSourceFile(data->sourceFile);
    if (page->parent) page->parent->raise(UiEvent::of(SimulateRequest));
}

void joinPublish(UiObject* page) {
    JoinPageData* data = joinPageData(page);
    if (!data) return;
    if (!textLengthValid(fieldText(data->nameField))) {
        showJoinMessage(data, "join.invalid name");
        return;
    }
    if (!textLengthValid(fieldText(data->authorField))) {
        showJoinMessage(data, "join.invalid author");
        return;
    }
    // The kept key is tested, not the field's text, which holds only stars.
    if (!textLengthValid(data->key)) {
        showJoinMessage(data, "join.need key");
        return;
    }
    if (data->imageSize == 0) {
        showJoinMessage(data, "join.invalid code");
        return;
    }
    // The server still holds this address after the last exchange: the notice shows until
    // the page's update sends the record.
    if (clientPacingWait(joinPeer(data)) > 0) {
        // Nothing is sent yet; updateJoinPage looks at this flag and calls sendPublished when the
        // wait has run out.
        data->publishPending = true;
        data->lastMessage = "clientuptodate.connecting";
        showNotice(data->messageBox, lookupText(data->app->language, "clientuptodate.connecting"));
        return;
    }
    sendPublished(data);

}
