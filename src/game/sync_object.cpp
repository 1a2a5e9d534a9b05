// The synchronisation object: the machine's step every frame and its message box.

#include "game/sync_object.h"

#include <new>

#include "game/application.h"
#include "ui/message_box.h"
#include "ui/ui_object.h"

namespace {

// Steps the client's synchronisation machine once per frame and turns the actions it returns into
// message box changes and a TableSynced event on the parent. The machine is given this static
// table at creation, and readers reach it through the two table functions. The update relies on
// the box existing, so creation gives up the whole object when the box cannot be made.
ProgramRecord clientTable[clientTableSize];

constexpr int32_t kProgressSize = 64;

// A notice is the box shown without its OK button.
bool showsNotice(UiObject* box) {
    const MessageBoxData* data = messageBoxData(box);
    return data && data->okButton && !data->okButton->visible;
}

void updateSyncObject(UiObject* object, uint32_t elapsed) {
    SyncObjectData* data = syncObjectData(object);
    UiObject* box = data->messageBox;
    const bool visible = box->visible != 0;
    const bool notice = visible && showsNotice(box);
    const ClientSyncActions actions = data->sync.step(elapsed, visible, notice);
    const JsonDocument& language = data->app->language;
    if (actions.notice) {
        char text[kProgressSize];
        formatInto(text, kProgressSize, lookupText(language, actions.notice),
                   actions.progressReceived, actions.progressCount);
        showNotice(box, text);
    }
    if (actions.message) showMessage(box, lookupText(language, actions.message));
    // Asks the box again, since the calls above may have changed it this frame. A message with a
    // visible OK button stays open.
    if (actions.closeNotice && showsNotice(box)) closeMessageBox(box);
    if (actions.tableSynced) {
        // Counted before the event, so a handler that reads the count finds this one included.
        ++data->syncedCount;
        if (object->parent) object->parent->raise(UiEvent::of(TableSynced));
    }
}

}  // namespace

ProgramRecord* clientProgramTable() {
    return clientTable;
}

// Stops at the first empty record: with records 0 to 2 and 5 filled, the result is 3.
int32_t countClientTable() {
    int32_t n = 0;
    while (n < clientTableSize && clientTable[n].bytes[0] != 0) ++n;
    return n;
}

SyncObjectData* syncObjectData(UiObject* object) {
    return object ? static_cast<SyncObjectData*>(object->data) : nullptr;
}

UiObject* createSyncObject(Application& app) {
    uint32_t address = 0;
    uint16_t port = 0;
    // Checked before anything is allocated, so this return has nothing to release.
    if (!clientServerAddress(app.config, address, port)) return nullptr;
    MemoryPool* pool = &app.runtime.rootPool;
    UiObject* object =
        UiObject::createWith(pool, app.rootObject, 0, 0, 0, 0, 0, UiPlainKind, updateSyncObject,
                             nullptr, nullptr, nullptr, sizeof(SyncObjectData));
    if (!object) return nullptr;
    SyncObjectData* data = new (object->data) SyncObjectData{};
    data->app = &app;
    data->sync.init(clientTable, address, port, settingText(app.config, "server.version", ""));
    data->messageBox = createMessageBox(pool, object, &app.font);
    if (!data->messageBox) {
        UiObject::destroy(object);
        return nullptr;
    }
    return object;
}

void restartSyncObject(UiObject* object) {
    SyncObjectData* data = syncObjectData(object);
    if (data) data->sync.restart();
}
