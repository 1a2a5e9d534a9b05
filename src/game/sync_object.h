#pragma once
// The client synchronisation object: an object of size 0 below the root that draws nothing
// itself and runs one step of the synchronisation machine every frame, so that a client starts
// downloading the server's program table about half a second after start. Its message box
// shows the progress ("clientuptodate.*"); when a download ends, successfully or not, it raises
// TableSynced on the root, whose handler refills the rank list.
//
// The client program table lives here: 1024 program records in static memory, zero at start,
// written only by the synchronisation and read by the rank and battle pages, all on the frame
// thread.

#include <cstdint>

#include "battle/program_record.h"
#include "contest/client_sync.h"

struct Application;
struct UiObject;

// The client program table and the number of its entries (from index 0 up to the first entry
// whose name starts with a zero byte, at most 1024).
ProgramRecord* clientProgramTable();
int32_t countClientTable();

struct SyncObjectData {
    Application* app;
    ClientSync sync;
    UiObject* messageBox;
    int32_t syncedCount;  // TableSynced events raised (for tests)
};

// Creates the object in rootPool as a child of the application's root. Null when no server
// address can be found (the caller says "up-to-date failed").
UiObject* createSyncObject(Application& app);
SyncObjectData* syncObjectData(UiObject* object);
// Restart: state connecting, wait clock 0 (the rank menu item and SyncRequest).
void restartSyncObject(UiObject* object);
