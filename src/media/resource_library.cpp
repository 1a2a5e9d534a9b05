// Registration, lookup and release by type of the library's entries.

#include "media/resource_library.h"

// Stores named entries in a list and finds them through an index whose values point at the list's
// own copies. Adding first removes what the name held, then appends the copy and indexes it.
// Removal goes from the name to the index node, from the node's value to the list link, and drops
// both after the payload is released by type. init must come first, because the list, the index
// and loaded sounds all use its pool.
void releaseResource(ResourceEntry& entry) {
    ResourcePayload& p = entry.payload;
    switch (entry.type) {
        case ResourceArrays:
            for (void* array : p.arrays.arrays) {
                if (array != nullptr && p.arrays.pool != nullptr) p.arrays.pool->free(array);
            }
            break;
        case ResourceMachine:
            if (p.machine.machine != nullptr && p.machine.release != nullptr) {
                p.machine.release(p.machine.machine);
            }
            break;
        case ResourceSurface:
            p.surface.free();
            break;
        case ResourceBlock:
            if (p.block.data != nullptr && p.block.pool != nullptr)
                p.block.pool->free(p.block.data);
            break;
        case ResourceSound:
            p.sound.release();
            break;
        case ResourceOwnedBlock:
            if (p.ownedBlock.owned && p.ownedBlock.data != nullptr &&
                p.ownedBlock.pool != nullptr) {
                p.ownedBlock.pool->free(p.ownedBlock.data);
            }
            break;
        default:
            break;
    }
    // Leaves null pointers behind, so releasing the same entry again frees nothing.
    entry.payload = ResourcePayload();
}

void ResourceLibrary::init(MemoryPool* owner) {
    pool = owner;
    entries.init(owner);
    index.init(owner);
}

bool ResourceLibrary::add(const char* name, const ResourceEntry& entry) {
    if (name == nullptr) return false;
    remove(name);
    void* item = entries.pushBack(&entry, static_cast<int32_t>(sizeof(ResourceEntry)));
    if (item == nullptr) return false;
    // The index gets the address of the list's copy, not of the caller's entry, which may be a
    // local.
    if (!index.insert(name, item)) {
        // The copy was just appended, so it is the last link. Its payload is not released here,
        // since the caller still owns it.
        entries.remove(entries.last);
        return false;
    }
    return true;
}

bool ResourceLibrary::addSound(const char* name, const void* data, int32_t size) {
    if (name == nullptr) return false;
    // The old entry goes before the load, so a refused sound leaves the name empty.
    remove(name);
    ResourceEntry entry;
    entry.type = ResourceSound;
    if (!entry.payload.sound.load(pool, data, size)) return false;
    if (!add(name, entry)) {
        releaseResource(entry);
        return false;
    }
    return true;
}

ResourceEntry* ResourceLibrary::find(const char* name) const {
    if (name == nullptr) return nullptr;
    return static_cast<ResourceEntry*>(index.find(name));
}

void ResourceLibrary::remove(const char* name) {
    if (name == nullptr) return;
    StringMapNode* node = index.findNode(name);
    if (node == nullptr) return;
    for (ListLink* link = entries.first; link != nullptr; link = link->next) {
        // Compares addresses, so exactly the copy this name was indexed with is released.
        if (link->item == node->value) {
            releaseResource(*static_cast<ResourceEntry*>(link->item));
            entries.remove(link);
            break;
        }
    }
    index.remove(node);
    pool->free(node);
}
