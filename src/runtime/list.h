#pragma once
// List: a doubly linked list whose every item is a copy in its own pool block (JSON children,
// the assembler's tables, resources, UI collections).

#include <cstdint>

#include "runtime/memory_pool.h"

struct ListLink {
    void* item;
    ListLink* next;
    ListLink* prev;
};

struct List {
    MemoryPool* pool = nullptr;
    int32_t count = 0;
    ListLink* first = nullptr;
    ListLink* last = nullptr;

    void init(MemoryPool* owner);
    // Copies size bytes of item into a new block; returns the copy or null.
    void* pushBack(const void* item, int32_t size);
    bool remove(ListLink* link);
    void clear();
    // Positional access walks from the first link; null past the end.
    ListLink* linkAt(int32_t index) const;
    void* at(int32_t index) const {
        ListLink* l = linkAt(index);
        return l ? l->item : nullptr;
    }
};
