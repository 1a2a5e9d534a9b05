// The server page: the console, the sink that feeds it and the per-frame server update.

#include "game/server_page.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "contest/server.h"
#include "ui/console.h"
#include "ui/ui_object.h"

namespace {

// Carries log lines from the server's threads to a console drawn on the page. The sink's write
// function puts console lines into a fixed ring under queueLock, while output lines go straight to
// standard output. Each frame's update empties the ring into the console and then advances the
// server. Creation sets up lock, ring and console first, because the server may write through the
// sink while it starts.
void writeServerLine(void* context, int32_t kind, const char* text) {
    auto* data = static_cast<ServerPageData*>(context);
    if (kind == ServerOutputLine) {
        std::fputs(text, stdout);
        std::fflush(stdout);
        return;
    }
    LockHold hold(*data->queueLock);
    if (data->queued == kServerQueueLines) {
        // Full: the oldest line gives way, as the console itself keeps the newest.
        data->head = (data->head + 1) % kServerQueueLines;
        --data->queued;
        ++data->dropped;
    }
    // With head at 1099 and the ring full, the step above moves head to 0 and queued to 1099, so
    // the new line lands in slot 1099, the one just given up.
    const int32_t slot = (data->head + data->queued) % kServerQueueLines;
    // Longer text is cut to 255 characters and stays zero-terminated, which the drain relies on
    // when it prints its copy.
    std::snprintf(data->queue[slot], kServerLineSize, "%s", text);
    ++data->queued;
}

void updateServerPage(UiObject* page, uint32_t elapsed) {
    ServerPageData* data = serverPageData(page);
    drainServerLines(page);
    if (data->server) serverUpdate(*data->server, elapsed);
}

// Also runs for a half-built page, hence the null checks. The lock was built by placement new, so
// its destructor is called by hand before its block goes back.
void freeServerPage(UiObject* page) {
    ServerPageData* data = serverPageData(page);
    if (data->queueLock) data->queueLock->~ThreadLock();
    if (data->lockBlock) page->pool->free(data->lockBlock);
    if (data->queue) page->pool->free(data->queue);
}

}  // namespace

ServerPageData* serverPageData(UiObject* page) {
    return page ? static_cast<ServerPageData*>(page->data) : nullptr;
}

ServerSink serverPageSink(UiObject* page) {
    ServerSink sink;
    sink.write = writeServerLine;
    sink.context = serverPageData(page);
    return sink;
}

void drainServerLines(UiObject* page) {
    ServerPageData* data = serverPageData(page);
    if (!data || !data->console) return;
    char line[kServerLineSize];
    for (;;) {
        int32_t dropped = 0;
        {
            // The lock covers only the copy and the counters, so writers never wait for console or
            // standard output.
            LockHold hold(*data->queueLock);
            if (data->queued == 0) return;
            std::memcpy(line, data->queue[data->head], sizeof line);
            data->head = (data->head + 1) % kServerQueueLines;
            --data->queued;
            dropped = data->dropped;
            data->dropped = 0;
        }
        // Lost lines were older than the one just taken, so the note goes in front of it.
        if (dropped) {
            char note[64];
            std::snprintf(note, sizeof note, "(%d lines not shown)", dropped);
            consolePrint(data->console, note);
        }
        consolePrint(data->console, line);
        if (data->echoToStandardOutput && *data->echoToStandardOutput) {
            std::printf("%s\n", line);
            std::fflush(stdout);
        }
    }
}

UiObject* createServerPage(const ServerPageSetup& setup, float x, float y, float width,
                           float height) {
    MemoryPool* pool = setup.pool;
    UiObject* page =
        UiObject::createWith(pool, setup.parent, x, y, 0, width, height, UiPlainKind,
                             updateServerPage, nullptr, nullptr, nullptr, sizeof(ServerPageData));
    if (!page) return nullptr;
    ServerPageData* data = new (page->data) ServerPageData{};
    data->echoToStandardOutput = setup.echoToStandardOutput;
    data->lockBlock = pool->allocate(sizeof(ThreadLock) + alignof(ThreadLock));
    data->queue =
        static_cast<char(*)[kServerLineSize]>(pool->allocate(kServerQueueLines * kServerLineSize));
    data->console = createConsole(pool, page, static_cast<int32_t>(width),
                                  static_cast<int32_t>(height), setup.font);
    if (data->lockBlock) {
        const auto at = reinterpret_cast<uintptr_t>(data->lockBlock);
        // Rounds up to the lock's alignment: with alignment 16, 0x1008 becomes 0x1010. At most
        // alignof - 1 bytes are skipped, which the extra room in the block covers.
        const uintptr_t aligned = (at + alignof(ThreadLock) - 1) & ~(alignof(ThreadLock) - 1);
        data->queueLock = new (reinterpret_cast<void*>(aligned)) ThreadLock;
    }
    // Must be set before the first destroy below, so that a failed creation gives back its blocks.
    page->free = freeServerPage;
    if (!data->lockBlock || !data->queue || !data->console) {
        UiObject::destroy(page);
        return nullptr;
    }

    if (!setup.runServer) {
        page->active = 0;
        consolePrint(data->console, "local server closed...");
        return page;
    }
    const ServerSink sink = serverPageSink(page);
    ServerOptions options;
    // The start-up lines wait in the queue for the first frame, by which time start-up has
    // said whether they go to standard output too.
    data->server = serverCreate(pool, *setup.config, sink, options);
    if (!data->server) {
        UiObject::destroy(page);
        return nullptr;
    }
    return page;
}
