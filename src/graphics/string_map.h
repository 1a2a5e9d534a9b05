#pragma once
// StringMap: the system's ordered map from short byte strings to pointers, a red-black tree
// whose nodes come from a MemoryPool. Font modules find their glyphs in one by the Base64 text
// of the character code; the resource library finds its entries by name. Keys compare as C
// strings of unsigned bytes; a key longer than 63 bytes is cut to its first 63 bytes, both when
// it is stored and when it is looked up. The values belong to the caller.

#include <cstdint>

#include "runtime/memory_pool.h"

struct StringMapNode {
    StringMapNode* parent;
    int32_t color;           // 0 red, 1 black
    StringMapNode* greater;  // child with greater keys
    StringMapNode* smaller;  // child with smaller keys
    char key[64];            // up to 63 bytes and a terminating zero
    void* value;
};

struct StringMap {
    static constexpr int32_t keyLimit = 63;

    MemoryPool* pool = nullptr;
    int32_t count = 0;
    StringMapNode* root = nullptr;

    // Makes the map empty over the given pool (forgets any nodes without freeing them).
    void init(MemoryPool* owner);
    // Stores value under key. False, with the map unchanged, when the key is already present,
    // the key is null or the pool cannot give a node.
    bool insert(const char* key, void* value);
    // The value under key, or null.
    void* find(const char* key) const;
    StringMapNode* findNode(const char* key) const;
    // Unlinks the node and rebalances; the caller gives the node (and its value) back.
    void remove(StringMapNode* node);
    // Unlinks and frees the node under key; its value stays the caller's. False when absent.
    bool erase(const char* key);
    // Frees every node (not the values) and leaves the map empty.
    void clear();

    // In-order walk: first() then next() until null.
    StringMapNode* first() const;
    static StringMapNode* next(const StringMapNode* node);

    // True when the tree keeps the red-black rules, its order, parent links and count.
    bool consistent() const;

private:
    // Rotations lift the node's greater (left rotation) or smaller (right rotation) child.
    void rotateLeft(StringMapNode* node);
    void rotateRight(StringMapNode* node);
    void repairInsert(StringMapNode* node);
    void repairRemove(StringMapNode* node, StringMapNode* parent);
    void replace(StringMapNode* node, StringMapNode* by);
};
