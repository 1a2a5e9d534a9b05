// List: every item is a copy in its own block, linked in both directions.

#include "runtime/list.h"

#include <cstring>

// Builds a chain in which each entry owns two pool blocks, a ListLink and the item's copy,
// released together. init must come before pushBack, which allocates through pool; on a filled
// list it drops the entries without freeing them.
void List::init(MemoryPool* owner) {
    pool = owner;
    count = 0;
    first = last = nullptr;
}

void* List::pushBack(const void* item, int32_t size) {
    if (size <= 0) return nullptr;
    auto* link = static_cast<ListLink*>(pool->allocate(sizeof(ListLink)));
    if (!link) return nullptr;
    // A size of 5 takes 8 bytes; the 3 left over are neither copied nor zeroed.
    uint32_t rounded = (static_cast<uint32_t>(size) + 7u) & ~7u;
    void* copy = pool->allocate(rounded);
    if (!copy) {
        // The link is not chained yet, so the list stays unchanged.
        pool->free(link);
        return nullptr;
    }
    if (item) {
        std::memcpy(copy, item, static_cast<size_t>(size));
    } else {
        std::memset(copy, 0, static_cast<size_t>(size));
    }
    link->item = copy;
    link->next = nullptr;
    link->prev = last;
    if (last) {
        last->next = link;
    } else {
        first = link;
    }
    last = link;
    ++count;
    return copy;
}

// The link must belong to this list, which is not checked; a missing neighbour means first or last
// has to move.
bool List::remove(ListLink* link) {
    if (!link) return false;
    if (link->prev) {
        link->prev->next = link->next;
    } else {
        first = link->next;
    }
    if (link->next) {
        link->next->prev = link->prev;
    } else {
        last = link->prev;
    }
    pool->free(link->item);
    pool->free(link);
    --count;
    return true;
}

void List::clear() {
    ListLink* link = first;
    while (link) {
        // Read before the block holding it is freed.
        ListLink* next = link->next;
        pool->free(link->item);
        pool->free(link);
        link = next;
    }
    first = last = nullptr;
    count = 0;
}

ListLink* List::linkAt(int32_t index) const {
    if (index < 0) return nullptr;
    ListLink* link = first;
    while (link && index > 0) {
        link = link->next;
        --index;
    }
    return link;
}
