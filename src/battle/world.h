#pragma once
// World: a container of UiObjects that live outside the object tree. It advances them in fixed
// steps, finds overlaps between objects of chosen categories and tells the impacting object by
// a Collision event, removes the objects that asked to be removed, and draws its objects
// sorted by depth with an optional grid and a camera offset. The battle is built on it.
//
// In a world an object's x and y are its centre. An object belongs to the collision
// categories of its category mask and is tested against those of its impact mask; a non-zero
// diameter makes it a circle, else it is a box of width x height.
//
// Objects added at any time wait in the pending array and enter the slots at the start of the
// next step, so an object added during a step is neither updated nor hit in that step. The
// per-step structures (32 quadtrees, one per category bit) live in the scratch pool, which is
// reset at the start of every step and every render. One thread uses a world.

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"
#include "runtime/quadtree.h"

struct UiObject;

constexpr uint32_t worldScratchSize = 0x20000;
constexpr int32_t worldCategoryCount = 32;
constexpr uint32_t worldCollisionEvent = 17;

struct WorldSlot {
    int32_t remove;  // 1: destroy the object at the end of the step
    int32_t unused;
    UiObject* object;  // null: a free slot
};
static_assert(sizeof(WorldSlot) == 16, "a world slot is 16 bytes");

// The leaves of the category trees for the collision pass's few-objects path (world.cpp):
// the extents the trees' construction gives their nodes, kept as the centre and size of each
// leaf column and row. A depth-2 tree's 16 leaves form a 4 x 4 grid; leaf l, in the order a
// query visits them (quadrant l / 4, then quadrant l % 4 within it), lies in column
// 2 (q1 & 1) + (q2 & 1) and row 2 (q1 >> 1) + (q2 >> 1). A depth-0 tree is one leaf.
struct WorldSpan {
    float centre;
    float size;
};

struct WorldLeafGrid {
    int32_t forWidth = -1;
    int32_t forHeight = -1;
    WorldSpan root[2] = {};
    WorldSpan columns[4] = {};
    WorldSpan rows[4] = {};
    uint32_t inColumn[4] = {};  // leaves of each column
    uint32_t inRow[4] = {};

    // Computes the grid for a world of that size (nothing when it already is).
    void prepare(int32_t width, int32_t height);
    // The leaves (bit l for leaf l) that a box overlaps in a tree of depth 2 (deep) or 0.
    uint32_t leaves(bool deep, float x, float y, float width, float height) const;
};

// An object that takes part in a collision pass (it has a category or an impact mask), with
// the category mask it is filed under; the few-objects path lists them in slot order.
struct WorldFewObject {
    UiObject* object;
    uint32_t category;
    uint32_t impact;
    float x, y, width, height;  // the box it is filed and queried with
};
// How many such objects the few-objects path lists; with more the trees are built.
constexpr int32_t worldFewObjects = 64;

// Zeroing a pool's whole region up front, done lazily. A pool made over a region whose bump
// area must read as zero wherever it was never handed out keeps a fresh edge: from the edge up
// to the pool's free-range table nothing has been handed out since the region was zeroed in
// thought. Before anything takes up to bytes from the pool, worldKeepFresh zeroes the part
// of [edge, top + bytes) not yet zeroed (ahead in steps of worldFreshStep) and moves the
// edge, so every block handed out from never-used memory is zero, exactly as if the whole
// region had been zeroed. It never touches memory below top or the table.
constexpr uint32_t worldFreshStep = 0x10000;
void worldKeepFresh(MemoryPool& pool, uint8_t*& edge, uint32_t bytes);

struct World {
    MemoryPool* pool = nullptr;
    // The fresh edge of pool when its owner keeps one (the battle), else null; the world keeps
    // it before growing its arrays, and so do the objects created for it (bullets,
    // explosions) through keepFresh.
    uint8_t** freshEdge = nullptr;
    UiObject** pending = nullptr;
    int32_t pendingCount = 0;
    int32_t pendingCapacity = 0;
    WorldSlot* slots = nullptr;
    int32_t slotCount = 0;  // slots in use or freed; the next new slot is at this index
    int32_t slotCapacity = 0;
    int32_t liveCount = 0;
    int32_t removals = 0;  // slots flagged for removal and not yet emptied
    int32_t worldWidth = 0;
    int32_t worldHeight = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t cameraOffsetX = 0;
    int32_t cameraOffsetY = 0;
    int32_t gridCellWidth = 0;
    int32_t gridCellHeight = 0;
    int32_t gridEnabled = 0;
    Color gridColor = 0;
    int32_t debugOutlines = 0;
    int32_t cameraCentreX = 0;
    int32_t cameraCentreY = 0;
    uint8_t* scratchBlock = nullptr;
    MemoryPool scratch;
    bool haveScratch = false;
    Quadtree trees[worldCategoryCount];
    WorldLeafGrid leafGrid;

    // Takes the arrays and the scratch region from owner; world and view 768 x 768, grid
    // 32 x 32 in 0x40FFC0FF. False, with nothing kept, when a block cannot be had.
    bool create(MemoryPool* owner);
    // Keeps the fresh edge (if any) ahead of what the next bytes taken from the pool can use.
    void keepFresh(uint32_t bytes) {
        if (freshEdge && pool) worldKeepFresh(*pool, *freshEdge, bytes);
    }
    // Queues the object for the next step; false when the pending array cannot grow.
    bool add(UiObject* object);
    // One step: commit pending objects, collision pass, update in slot order, sweep.
    void step(uint32_t elapsed);
    // Draws the objects, largest depth first, shifted by the camera offset.
    void render(Surface& surface, uint32_t elapsed);
    // Flags the object's own slot for removal at the end of the step (checks that the slot
    // holds this object); nothing for an object in no slot.
    void flagRemoval(UiObject* object);
    // True when the object's slot is flagged for removal.
    bool flagged(const UiObject* object) const;
    // The object in slot index, or null.
    UiObject* objectAt(int32_t index) const {
        return index >= 0 && index < slotCount ? slots[index].object : nullptr;
    }
    // Gives the arrays, the scratch region and every object back to the pool.
    void release();

    void commitPending();
    void collisionPass();
    // The collision pass for a few objects in a few categories (see world.cpp).
    void collideFew(uint32_t used, const WorldFewObject* few, int32_t fewCount);
};

// The narrow overlap test of the collision pass: impacting object a against other object b.
bool worldObjectsOverlap(const UiObject& a, const UiObject& b);
// The distance between centres from the squared distance, through the bit-level inverse
// square root with six Newton steps.
float worldDistance(float squared);
