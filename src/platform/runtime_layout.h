#pragma once
// Runtime: the framework's part of the one Application record, and the layout of all long-lived
// memory. One static region of 0xA400000 bytes, zero at load, is managed by rootPool; the three
// sub-pools are carved out of it at start, then the render surface that everything visible is
// drawn into. Application initialisation (the game's) begins with Runtime::init().
//
// Who uses which pool: rootPool the sub-pool blocks, the render surface (also when a resize
// makes it again), the server's block and the client synchronisation; uiPool every UI object,
// the pages, the sound mixer and the battle view; dataPool the resource library, the two JSON
// documents and the font; battlePool the battle page's battle.
//
// A Runtime is touched by start-up and then by the frame thread alone.

#include <cstdint>

#include "graphics/surface.h"
#include "media/resource_library.h"
#include "runtime/memory_pool.h"

constexpr uint32_t kStaticRegionSize = 0xA400000;  // 171,966,464 bytes
constexpr uint32_t kUiPoolSize = 0x2400000;        // 37,748,736 bytes
constexpr uint32_t kDataPoolSize = 0x1000000;      // 16,777,216 bytes
constexpr uint32_t kBattlePoolSize = 0x2000000;    // 33,554,432 bytes
constexpr int32_t kSurfaceWidth = 1200;
constexpr int32_t kSurfaceHeight = 800;
// A resize makes the render surface again only when rootPool can still give its pixels and the
// block header: 1200 x 800 x 4 + 64 bytes.
constexpr uint32_t kSurfaceRebuildReserve = kSurfaceWidth * kSurfaceHeight * 4 + 64;
constexpr Color kSurfaceStartColor = 0xFFFFFFFFu;

struct Runtime {
    uint32_t windowWidth = 0;   // client area in window pixels; 1200 at start, then every resize
    uint32_t windowHeight = 0;  // 800 at start
    int32_t surfaceWidth = 0;   // always 1200
    int32_t surfaceHeight = 0;  // always 800
    MemoryPool rootPool;        // the whole static region; no out-of-memory callback
    MemoryPool uiPool;
    MemoryPool dataPool;
    MemoryPool battlePool;
    ResourceLibrary resources;  // named sounds and pictures, stored in dataPool
    Surface renderSurface;      // 1200 x 800 from rootPool

    // Zeroes the record and the static region, creates the four pools, the empty resource
    // library and the white render surface. False when the render surface cannot be made.
    // Called once, as the first step of application initialisation.
    bool init();

    // The resize rule of the application's event entry, for a new client size: when rootPool
    // can still give a surface, the render surface is made again at 1200 x 800 and filled white
    // and the window size becomes the new size; otherwise nothing changes.
    void applyWindowResize(float clientWidth, float clientHeight);
};

// The static region behind rootPool (0xA400000 bytes). Tests read it to check the layout.
uint8_t* staticRegion();
