// Key sort: quicksort with the first record of each range as pivot.

#include "runtime/key_sort.h"

namespace {

void swapRecords(KeySortRecord* records, int32_t a, int32_t b) {
    KeySortRecord t = records[a];
    records[a] = records[b];
    records[b] = t;
}

// Moves the pivot (the first record) to the end, every record with a greater key to the front
// in scan order, then the pivot after them; returns the pivot's place.
int32_t partition(KeySortRecord* records, int32_t first, int32_t last) {
    swapRecords(records, first, last);
    float pivot = records[last].key;
    int32_t store = first;
    for (int32_t i = first; i < last; ++i) {
        if (records[i].key > pivot) {
            swapRecords(records, i, store);
            ++store;
        }
    }
    swapRecords(records, store, last);
    return store;
}

}  // namespace

void keySort(KeySortRecord* records, int32_t first, int32_t last) {
    while (first < last) {
        int32_t p = partition(records, first, last);
        // The two parts are sorted independently, so the order of the work does not change the
        // result; recursing into the smaller part keeps the stack shallow on ordered input.
        if (p - first < last - p) {
            keySort(records, first, p - 1);
            first = p + 1;
        } else {
            keySort(records, p + 1, last);
            last = p - 1;
        }
    }
}
