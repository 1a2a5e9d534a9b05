#pragma once
// ResourceLibrary: the application's named, typed resources, loaded once and found by name
// afterwards (the game's sounds "fire" and "explosion"). Each entry is a type code followed by
// its payload; the library owns the payload's memory and releases it by type when the entry is
// replaced or removed. Users check the type before they touch the payload.

#include <cstdint>

#include "graphics/string_map.h"
#include "graphics/surface.h"
#include "media/wav_reader.h"
#include "runtime/list.h"
#include "runtime/memory_pool.h"

enum ResourceType : int32_t {
    ResourceArrays = 1,      // a record of several pool-backed arrays
    ResourceMachine = 2,     // a virtual machine, released by its own release
    ResourceSurface = 3,     // a Surface
    ResourceBlock = 4,       // a data block
    ResourceSound = 5,       // a Sound
    ResourceOwnedBlock = 6,  // a block that is released only when it is owned
};

// Type 4: a block of size bytes from pool.
struct BlockPayload {
    void* data;
    int32_t size;
    MemoryPool* pool;
};

// Type 6: a block that the library frees only when owned is set (it may point into memory that
// belongs to someone else).
struct OwnedBlockPayload {
    void* data;
    int32_t size;
    MemoryPool* pool;
    int32_t owned;
};

// Type 2: the machine and its own release. The script machine sits above this library in the
// build order, so whoever registers one hands over the function that releases it.
struct MachinePayload {
    void* machine;
    void (*release)(void* machine);
};

// Type 1: up to four arrays of one pool; null arrays are skipped.
struct ArraysPayload {
    static constexpr int32_t arrayLimit = 4;
    MemoryPool* pool;
    void* arrays[arrayLimit];
    int32_t counts[arrayLimit];
};

union ResourcePayload {
    uint8_t raw[sizeof(ArraysPayload) > sizeof(Surface) ? sizeof(ArraysPayload) : sizeof(Surface)];
    ArraysPayload arrays;
    MachinePayload machine;
    Surface surface;
    BlockPayload block;
    Sound sound;
    OwnedBlockPayload ownedBlock;

    ResourcePayload() : raw{} {}
};

struct ResourceEntry {
    int32_t type = 0;
    ResourcePayload payload;
};

struct ResourceLibrary {
    MemoryPool* pool = nullptr;
    List entries;     // ResourceEntry items
    StringMap index;  // name -> entry (an item of entries)

    void init(MemoryPool* owner);
    // Loads the WAV data as a sound and registers it under name (cut to 63 bytes), replacing an
    // entry of that name. False when the data is refused or the pool is full; nothing is then
    // registered under the name, not even the entry it had before.
    bool addSound(const char* name, const void* data, int32_t size);
    // Registers a copy of entry under name, replacing an entry of that name; the library owns its
    // payload from then on. False (the payload stays the caller's) when the pool is full.
    bool add(const char* name, const ResourceEntry& entry);
    // The entry under name, its type first, or null.
    ResourceEntry* find(const char* name) const;
    // Releases the entry's payload by its type and forgets the name; nothing for an absent name.
    void remove(const char* name);
};

// Gives back the memory a payload of the entry's type holds and clears the payload.
void releaseResource(ResourceEntry& entry);
