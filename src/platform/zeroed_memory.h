#pragma once
// Large zero-filled regions straight from the system, for pools that may be much larger than
// what their user reaches: fresh pages, of which only the ones touched ever cost anything. Where
// the system offers huge pages the region's inside is laid on them, so that a program striding
// through a few megabytes of cells takes a handful of page faults and translation misses, not
// thousands.

#include <cstddef>

// A region of bytes zero bytes (bytes > 0), or null when the system gives none.
void* zeroedRegionCreate(size_t bytes);
// Gives a region from zeroedRegionCreate back; bytes is the size it was created with.
void zeroedRegionRelease(void* region, size_t bytes);
