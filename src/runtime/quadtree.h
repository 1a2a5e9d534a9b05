#pragma once
// Quadtree: a fixed-depth region tree over a rectangle, the broad phase of the world's collision
// detection. Items (boxes given by centre and size, each with a user pointer) are filed in every
// leaf they overlap; a query collects the distinct user pointers of the items overlapping a box,
// and the caller tests those candidates exactly. All memory comes from the tree's pool.

#include <cstdint>

#include "runtime/memory_pool.h"
#include "runtime/vector.h"

struct QuadtreeItem {
    float x = 0;  // centre
    float y = 0;
    float width = 0;
    float height = 0;
    void* user = nullptr;
};

struct QuadtreeNode {
    float left = 0;
    float right = 0;
    float bottom = 0;
    float top = 0;  // the node covers left ... right by top ... bottom
    int32_t level = 0;
    Vector indices;               // item indices (int32_t), leaves only
    QuadtreeNode* child[4] = {};  // top-left, top-right, bottom-left, bottom-right; null in leaves
};

struct Quadtree {
    MemoryPool* pool = nullptr;
    int32_t depth = 0;  // level of the leaves; the root is level 0
    QuadtreeNode* root = nullptr;
    Vector items;    // QuadtreeItem
    Vector results;  // void*, filled by query; the caller clears it before a query

    // Builds the whole tree over x ... x + width by y ... y + height with 4^depth leaves and room
    // for itemCapacity items. False when the pool runs out; the tree is then empty (no root),
    // insert files nothing and query finds nothing.
    bool create(MemoryPool* owner, float x, float y, float width, float height,
                int32_t itemCapacity, int32_t depth);
    // Appends the item and files its index in every leaf it overlaps; false when the pool
    // cannot hold it.
    bool insert(float x, float y, float width, float height, void* user);
    // Appends to results each distinct user pointer of an item overlapping the query box, other
    // than the query's own; false when results cannot grow (those found so far stay).
    bool query(const QuadtreeItem& box);
    // Gives every block back to the pool.
    void release();
};

// The tree's overlap tests, with strict inequalities: boxes that only touch do not overlap.
// A node counts its edges as pixels, so its width is right - left + 1.
bool quadtreeNodeOverlaps(const QuadtreeNode& node, const QuadtreeItem& item);
bool quadtreeItemsOverlap(const QuadtreeItem& a, const QuadtreeItem& b);
