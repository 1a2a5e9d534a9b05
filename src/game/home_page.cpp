// The home picture: drawn at its natural size, a press opens the home address.

#include "game/home_page.h"

#include <cstdio>
#include <cstring>

#include "game/application.h"
#include "graphics/text_align.h"
#include "graphics/texture.h"
#include "graphics/texture_draw.h"
#include "platform/file_system.h"
#include "platform/open_url.h"
#include "ui/ui_object.h"

// The picture object's data block. createHomePicture fills one on the stack and hands it to
// createWith; once the object exists, it owns the decoded picture, which freeHomePicture releases.
// app is only pointed to, and opened is raised by each accepted press.
struct HomePictureData {
    Application* app;
    Surface picture;
    int32_t opened;
};

namespace {

void renderHomePicture(Surface& surface, UiObject* object, uint32_t) {
    auto* data = static_cast<HomePictureData*>(object->data);
    const UiPoint at = object->absolutePosition();
    drawTexture(surface, data->picture, uiToInt(at.x), uiToInt(at.y), alignTopLeft, nullptr);
}

void freeHomePicture(UiObject* object) {
    static_cast<HomePictureData*>(object->data)->picture.free();
}

void homePicturePressed(UiObject* object, UiEvent event, void*) {
    // A press outside the picture's area is neither counted nor answered.
    if (!object->contains(event.x(), event.y())) return;
    auto* data = static_cast<HomePictureData*>(object->data);
    // Counted before the address is opened, so a press counts even when no browser could be asked.
    ++data->opened;
    openHomeAddress(*data->app);
}

}  // namespace

void homeAddress(const Application& app, char* out, int32_t size) {
    if (!out || size <= 0) return;
    // The setting wins, then the guide below the executable's directory, then a path relative to
    // the working directory.
    const char* configured = settingText(app.config, "home.url", "");
    if (configured[0]) {
        std::snprintf(out, static_cast<size_t>(size), "%s", configured);
        return;
    }
    const char* directory = app.executableDirectory;
    if (directory[0]) {
        const size_t n = std::strlen(directory);
        const char* slash = directory[n - 1] == '/' ? "" : "/";
        std::snprintf(out, static_cast<size_t>(size), "file://%s%sdocs/quarnscript.md", directory,
                      slash);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "docs/quarnscript.md");
    }
}

bool openHomeAddress(const Application& app) {
    char address[600];
    homeAddress(app, address, sizeof address);
    const bool opened = app.openUrl ? app.openUrl(address) : openUrl(address);
    if (!opened) {
        std::printf("home page: %s\n", address);
        // Flushed at once, so the address is seen even when the output is buffered.
        std::fflush(stdout);
    }
    return opened;
}

UiObject* createHomePicture(Application& app) {
    Runtime& runtime = app.runtime;
    FileContent file = fileReadWhole("assets/match.png");
    if (!file.data) return nullptr;
    HomePictureData initial{};
    initial.app = &app;
    const bool loaded = loadTexture(&runtime.uiPool, file.data, file.size, initial.picture);
    // The file's bytes are given back before the result is tested, so both outcomes release them.
    fileContentFree(file);
    if (!loaded) return nullptr;
    UiObject* object = UiObject::createWith(
        &runtime.uiPool, app.rootObject, 0, 24, 0, static_cast<float>(runtime.surfaceWidth),
        static_cast<float>(runtime.surfaceHeight - 24), UiPlainKind, nullptr, renderHomePicture,
        freeHomePicture, &initial, sizeof initial);
    if (!object) {
        // No object took the picture over, so it is freed by hand; after a failed addHandler
        // below, the object already holds it together with its free function.
        initial.picture.free();
        return nullptr;
    }
    if (!object->addHandler(CursorDown, homePicturePressed, nullptr)) {
        UiObject::destroy(object);
        return nullptr;
    }
    return object;
}

int32_t homePictureOpenCount(const UiObject* picture) {
    return picture ? static_cast<const HomePictureData*>(picture->data)->opened : 0;
}
