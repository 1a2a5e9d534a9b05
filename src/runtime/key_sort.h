#pragma once
// Key sort: orders records of four 32-bit values by their first, a float key, largest first.
// The world uses it to draw its objects by depth. The order of equal keys is not kept.

#include <cstdint>

struct KeySortRecord {
    float key = 0;
    int32_t index = 0;     // free for the caller, for instance a position in its own table
    void* item = nullptr;  // free for the caller, for instance the object to draw
};
static_assert(sizeof(KeySortRecord) == 16, "a key sort record is four 32-bit values");

// Sorts records[first ... last] (inclusive) in place by key, descending. NaN keys are never
// moved ahead of anything and end up wherever the partitions leave them.
void keySort(KeySortRecord* records, int32_t first, int32_t last);
