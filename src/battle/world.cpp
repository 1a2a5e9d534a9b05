// World: pending and slot arrays, the step (commit, collision pass, update, sweep) and the
// depth-sorted render with grid and camera.

#include "battle/world.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "graphics/draw.h"
#include "runtime/key_sort.h"
#include "ui/ui_object.h"

namespace {

constexpr int32_t pendingBytes = 1024;
constexpr int32_t slotBytes = 4096;
constexpr Color outlineColor = 0x200000FFu;

int32_t lowestBit(uint32_t mask) {
    return std::countr_zero(mask);
}

// Set bits of a mask that has few (a loop per bit beats the library call made without a
// population-count instruction).
int32_t bitCount(uint32_t mask) {
    int32_t n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

// The object's collision box: a circle is indexed by its diameter square.
QuadtreeItem boxOf(UiObject* object) {
    QuadtreeItem item;
    item.x = object->x;
    item.y = object->y;
    if (object->diameter != 0) {
        item.width = object->diameter;
        item.height = object->diameter;
    } else {
        item.width = object->width;
        item.height = object->height;
    }
    item.user = object;
    return item;
}

}  // namespace

float worldDistance(float squared) {
    // The bit-level estimate of 1 / sqrt(s), refined by six Newton steps; the distance is s /
    // sqrt(s).
    uint32_t bits;
    std::memcpy(&bits, &squared, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    float r;
    std::memcpy(&r, &bits, sizeof r);
    for (int i = 0; i < 6; ++i) r = r * (1.5f - 0.5f * squared * r * r);
    return squared * r;
}

bool worldObjectsOverlap(const UiObject& a, const UiObject& b) {
    const float dx = std::fabs(a.x - b.x);
    const float dy = std::fabs(a.y - b.y);
    if (a.diameter != 0 && b.diameter != 0) {
        const float squared = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
        return a.diameter / 2 + b.diameter / 2 > worldDistance(squared);
    }
    if (a.diameter != 0) {
        return dx < b.width / 2 + a.diameter / 2 && dy < b.height / 2 + a.diameter / 2;
    }
    if (b.diameter != 0) {
        return dx < a.width / 2 + b.diameter / 2 && dy < a.height / 2 + b.diameter / 2;
    }
    return dx * 2 < a.width + b.width && dy * 2 < a.height + b.height;
}

void worldKeepFresh(MemoryPool& pool, uint8_t*& edge, uint32_t bytes) {
    uint8_t* const top = pool.top;
    uint8_t* const tableLow = pool.end + 1 - 16 * static_cast<size_t>(pool.freeCount);
    if (tableLow <= top) return;
    const size_t room = static_cast<size_t>(tableLow - top);
    if (edge >= top && static_cast<size_t>(edge - top) >= bytes) return;
    const size_t ahead = static_cast<size_t>(bytes) + worldFreshStep;
    uint8_t* const until = top + (ahead < room ? ahead : room);
    // Memory below top is in use: it was zeroed when it was first handed out.
    uint8_t* const from = edge > top ? edge : top;
    if (until > from) pool.zeroUnused(from, static_cast<size_t>(until - from));
    if (until > edge) edge = until;
}

bool World::create(MemoryPool* owner) {
    *this = World{};
    pool = owner;
    pending = static_cast<UiObject**>(owner->allocate(pendingBytes));
    slots = static_cast<WorldSlot*>(owner->allocate(slotBytes));
    scratchBlock = static_cast<uint8_t*>(owner->allocate(worldScratchSize));
    if (!pending || !slots || !scratchBlock) {
        if (pending) owner->free(pending);
        if (slots) owner->free(slots);
        if (scratchBlock) owner->free(scratchBlock);
        *this = World{};
        return false;
    }
    pendingCapacity = pendingBytes / static_cast<int32_t>(sizeof(UiObject*));
    slotCapacity = slotBytes / static_cast<int32_t>(sizeof(WorldSlot));
    std::memset(slots, 0, slotBytes);
    scratch.create(scratchBlock, worldScratchSize);
    haveScratch = true;
    worldWidth = worldHeight = 768;
    viewWidth = viewHeight = 768;
    gridCellWidth = gridCellHeight = 32;
    gridEnabled = 1;
    gridColor = 0x40FFC0FFu;
    return true;
}

bool World::add(UiObject* object) {
    if (!pool || !object) return false;
    if (pendingCount == pendingCapacity) {
        const int32_t grown = pendingCapacity * 2;
        keepFresh(static_cast<uint32_t>(sizeof(UiObject*)) * static_cast<uint32_t>(grown) + 32);
        auto* bigger = pool->allocateArray<UiObject*>(static_cast<uint32_t>(grown));
        if (!bigger) return false;
        std::memcpy(bigger, pending, sizeof(UiObject*) * static_cast<size_t>(pendingCount));
        pool->free(pending);
        pending = bigger;
        pendingCapacity = grown;
    }
    pending[pendingCount++] = object;
    return true;
}

void World::commitPending() {
    int32_t at = 0;
    for (int32_t p = 0; p < pendingCount; ++p) {
        UiObject* object = pending[p];
        while (at < slotCount && slots[at].object) ++at;
        if (at == slotCount) {
            if (slotCount == slotCapacity) {
                const int32_t grown = slotCapacity == 0 ? 2 : slotCapacity * 2;
                keepFresh(static_cast<uint32_t>(sizeof(WorldSlot)) * static_cast<uint32_t>(grown) +
                          32);
                auto* bigger = pool->allocateArray<WorldSlot>(static_cast<uint32_t>(grown));
                if (!bigger) {
                    // No room for another slot: the object never enters the world.
                    UiObject::destroy(object);
                    continue;
                }
                std::memset(bigger, 0, sizeof(WorldSlot) * static_cast<size_t>(grown));
                std::memcpy(bigger, slots, sizeof(WorldSlot) * static_cast<size_t>(slotCount));
                pool->free(slots);
                slots = bigger;
                slotCapacity = grown;
            }
            ++slotCount;
        }
        slots[at].remove = 0;
        slots[at].object = object;
        object->worldSlot = at;
        ++liveCount;
    }
    pendingCount = 0;
}

namespace {

// The few-objects path of the collision pass. A battle has two units and a handful of bullets
// in at most two categories, and building 21-node quadtrees for them every step costs more
// than the whole rest of the step. With so few items the trees are answered without being
// built: each item's leaves are found with the trees' own node rectangles and overlap test,
// and a query visits the leaves in the trees' order and their items in insertion order, so
// it returns the same objects in the same order. The path is taken only where the real trees
// could never run the scratch pool dry, so their failure rule never applies to it.
constexpr int32_t fewTrees = 4;
constexpr int32_t fewMembers = 32;

// An item box, as the trees keep it (centre and size).
struct FewBox {
    float x, y, width, height;
};

FewBox fewBoxOf(const UiObject* object) {
    if (object->diameter != 0) return {object->x, object->y, object->diameter, object->diameter};
    return {object->x, object->y, object->width, object->height};
}

// quadtreeItemsOverlap.
bool boxesOverlap(const FewBox& a, const FewBox& b) {
    return 2 * std::fabs(a.x - b.x) < a.width + b.width &&
           2 * std::fabs(a.y - b.y) < a.height + b.height;
}

}  // namespace

namespace {

WorldSpan span(float low, float high) {
    const float size = high - low + 1;
    return {low + size / 2, size};
}

bool spanOverlaps(const WorldSpan& s, float centre, float size) {
    return 2 * std::fabs(centre - s.centre) < s.size + size;
}

// The construction's split along one axis, twice: the parts in grid order.
void splitTwice(float low, float high, float out[4][2]) {
    const float mid = (low + high) / 2;
    const float half = (high - low) / 2;
    const float level1[2][2] = {{low, mid}, {low + half, mid + half}};
    for (int a = 0; a < 2; ++a) {
        const float l = level1[a][0];
        const float h = level1[a][1];
        const float m = (l + h) / 2;
        const float hh = (h - l) / 2;
        out[2 * a][0] = l;
        out[2 * a][1] = m;
        out[2 * a + 1][0] = l + hh;
        out[2 * a + 1][1] = m + hh;
    }
}

}  // namespace

void WorldLeafGrid::prepare(int32_t width, int32_t height) {
    if (forWidth == width && forHeight == height) return;
    forWidth = width;
    forHeight = height;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    root[0] = span(0, w);
    root[1] = span(0, h);
    float xs[4][2];
    float ys[4][2];
    splitTwice(0, w, xs);
    splitTwice(0, h, ys);
    for (int c = 0; c < 4; ++c) {
        inColumn[c] = inRow[c] = 0;
        columns[c] = span(xs[c][0], xs[c][1]);
        rows[c] = span(ys[c][0], ys[c][1]);
    }
    for (int l = 0; l < 16; ++l) {
        const int q1 = l / 4;
        const int q2 = l % 4;
        inColumn[2 * (q1 & 1) + (q2 & 1)] |= 1u << l;
        inRow[2 * (q1 >> 1) + (q2 >> 1)] |= 1u << l;
    }
}

uint32_t WorldLeafGrid::leaves(bool deep, float x, float y, float width, float height) const {
    if (!deep) return spanOverlaps(root[0], x, width) && spanOverlaps(root[1], y, height) ? 1u : 0u;
    uint32_t byColumn = 0;
    uint32_t byRow = 0;
    for (int c = 0; c < 4; ++c) {
        if (spanOverlaps(columns[c], x, width)) byColumn |= inColumn[c];
        if (spanOverlaps(rows[c], y, height)) byRow |= inRow[c];
    }
    return byColumn & byRow;
}

void World::collisionPass() {
    if (viewWidth == 0 || viewHeight == 0 || !haveScratch) return;
    // One walk over the slots finds the categories in play and lists, in slot order, the
    // objects that take part at all (a category or an impact mask); the few-objects path
    // works from that list alone.
    uint32_t categories = 0;  // every bit some object belongs to
    uint32_t impacts = 0;     // every bit some object is tested against
    WorldFewObject few[worldFewObjects];
    int32_t fewCount = 0;
    bool crowded = false;
    for (int32_t s = 0; s < slotCount; ++s) {
        UiObject* object = slots[s].object;
        if (!object) continue;
        const uint32_t category = object->categoryMask;
        const uint32_t impact = object->impactMask;
        if ((category | impact) == 0) continue;
        impacts |= impact;
        categories |= category;
        if (fewCount < worldFewObjects) {
            const FewBox box = fewBoxOf(object);
            few[fewCount++] = {object, category, impact, box.x, box.y, box.width, box.height};
        } else {
            crowded = true;
        }
    }
    // A tree that no object belongs to stays empty and answers every query with nothing, so it
    // is not built; neither is one that no object queries.
    const uint32_t used = categories & impacts;
    if (used == 0) return;
    if (!crowded && bitCount(used) <= fewTrees) {
        // An object is filed in at most fewTrees trees, so a handful of objects always fits.
        bool fits = fewCount * fewTrees <= fewMembers;
        if (!fits) {
            int32_t memberships = 0;
            for (int32_t k = 0; k < fewCount; ++k) memberships += bitCount(few[k].category & used);
            fits = memberships <= fewMembers;
        }
        if (fits) {
            // Most steps of a battle have no two boxes that overlap at all; then no query
            // finds anything, nothing is told and the pass is over. (A member of a queried
            // tree is filed in it: the queried bits are used bits.)
            bool anyOverlap = false;
            if (fewCount == 2) {
                // The two units of a battle between shots: one test of their boxes, which comes
                // out the same whichever of the two asks.
                const WorldFewObject& a = few[0];
                const WorldFewObject& b = few[1];
                const uint32_t asked =
                    (a.impact & used & b.category) | (b.impact & used & a.category);
                anyOverlap =
                    asked != 0 && a.object != b.object &&
                    boxesOverlap({a.x, a.y, a.width, a.height}, {b.x, b.y, b.width, b.height});
            } else {
                for (int32_t k = 0; k < fewCount && !anyOverlap; ++k) {
                    const uint32_t queried = few[k].impact & used;
                    if (queried == 0) continue;
                    const FewBox query{few[k].x, few[k].y, few[k].width, few[k].height};
                    for (int32_t f = 0; f < fewCount; ++f) {
                        const WorldFewObject& member = few[f];
                        if ((member.category & queried) == 0 || member.object == few[k].object) {
                            continue;
                        }
                        if (boxesOverlap({member.x, member.y, member.width, member.height},
                                         query)) {
                            anyOverlap = true;
                            break;
                        }
                    }
                }
            }
            if (anyOverlap) collideFew(used, few, fewCount);
            return;
        }
    }
    // Objects counted under the lowest bit of their mask (that bit's tree gets leaves), and
    // the members of each tree; only the used bits matter.
    int32_t counts[worldCategoryCount];
    int32_t members[worldCategoryCount];
    for (uint32_t m = used; m != 0; m &= m - 1) counts[lowestBit(m)] = members[lowestBit(m)] = 0;
    for (int32_t s = 0; s < slotCount; ++s) {
        const UiObject* object = slots[s].object;
        if (!object || object->categoryMask == 0) continue;
        const uint32_t mask = object->categoryMask;
        if (used & (mask & (~mask + 1))) ++counts[lowestBit(mask)];
        for (uint32_t m = mask & used; m != 0; m &= m - 1) ++members[lowestBit(m)];
    }
    for (int32_t k = 0; k < worldCategoryCount; ++k) {
        trees[k] = Quadtree{};
        if ((used & (1u << k)) == 0) continue;
        trees[k].create(&scratch, 0, 0, static_cast<float>(worldWidth),
                        static_cast<float>(worldHeight), members[k], counts[k] != 0 ? 2 : 0);
    }
    for (int32_t s = 0; s < slotCount; ++s) {
        UiObject* object = slots[s].object;
        if (!object) continue;
        const uint32_t mask = object->categoryMask & used;
        if (mask == 0) continue;
        const QuadtreeItem box = boxOf(object);
        for (uint32_t m = mask; m != 0; m &= m - 1) {
            Quadtree& tree = trees[lowestBit(m)];
            // A tree the scratch pool cannot hold whole counts as empty for this step.
            if (tree.root && !tree.insert(box.x, box.y, box.width, box.height, object)) {
                tree.root = nullptr;
            }
        }
    }
    for (int32_t s = 0; s < slotCount; ++s) {
        UiObject* impacting = slots[s].object;
        if (!impacting) continue;
        for (uint32_t m = impacting->impactMask & used; m != 0; m &= m - 1) {
            Quadtree& tree = trees[lowestBit(m)];
            tree.results.clear();
            if (!tree.query(boxOf(impacting))) {
                tree.root = nullptr;  // out of scratch room: the tree is empty from here on
                continue;
            }
            for (int32_t r = 0; r < tree.results.count; ++r) {
                auto* other = *tree.results.item<UiObject*>(r);
                if (flagged(other)) continue;
                if (!worldObjectsOverlap(*impacting, *other)) continue;
                uiDispatch(impacting, UiEvent::withPointer(worldCollisionEvent, other));
            }
        }
    }
}

void World::collideFew(uint32_t used, const WorldFewObject* few, int32_t fewCount) {
    // Per used tree (in bit order): its members as indices into few, in slot order, with the
    // boxes they were filed with. A member's leaves, and a query's, are worked out only once
    // the boxes themselves overlap; in a battle they seldom do, and the leaves are the
    // costly part. The results come out as the trees give them: by the first leaf (in the
    // query's visiting order) that holds both, then in filing order.
    int32_t treeOf[worldCategoryCount];
    uint32_t deepBits = 0;  // bits whose tree has leaves
    int32_t t = 0;
    for (uint32_t m = used; m != 0; m &= m - 1) treeOf[lowestBit(m)] = t++;
    int32_t memberIndex[fewTrees][fewMembers];
    FewBox memberBox[fewTrees][fewMembers];
    uint32_t memberLeaves[fewTrees][fewMembers];
    bool memberKnown[fewTrees][fewMembers];
    int32_t memberCount[fewTrees] = {};
    for (int32_t k = 0; k < fewCount; ++k) {
        const uint32_t category = few[k].category;
        if (category == 0) continue;
        const uint32_t low = category & (~category + 1);
        if (used & low) deepBits |= low;
        const uint32_t mask = category & used;
        if (mask == 0) continue;
        const FewBox box{few[k].x, few[k].y, few[k].width, few[k].height};
        for (uint32_t m = mask; m != 0; m &= m - 1) {
            const int32_t tree = treeOf[lowestBit(m)];
            const int32_t at = memberCount[tree]++;
            memberIndex[tree][at] = k;
            memberBox[tree][at] = box;
            memberKnown[tree][at] = false;
        }
    }
    bool gridReady = false;
    for (int32_t k = 0; k < fewCount; ++k) {
        UiObject* impacting = few[k].object;
        const uint32_t queried = impacting->impactMask & used;
        if (queried == 0) continue;
        const FewBox query = fewBoxOf(impacting);
        for (uint32_t m = queried; m != 0; m &= m - 1) {
            const uint32_t bit = m & (~m + 1);
            const int32_t tree = treeOf[lowestBit(m)];
            const bool deep = (deepBits & bit) != 0;
            // (first shared leaf, member) of each result, kept sorted.
            uint64_t found[fewMembers];
            int32_t foundCount = 0;
            uint32_t queryLeaves = 0;
            bool queryKnown = false;
            for (int32_t i = 0; i < memberCount[tree]; ++i) {
                // Never the impacting object itself.
                if (few[memberIndex[tree][i]].object == impacting) continue;
                if (!boxesOverlap(memberBox[tree][i], query)) continue;
                if (!gridReady) {
                    leafGrid.prepare(worldWidth, worldHeight);
                    gridReady = true;
                }
                if (!queryKnown) {
                    queryLeaves =
                        leafGrid.leaves(deep, query.x, query.y, query.width, query.height);
                    queryKnown = true;
                }
                if (!memberKnown[tree][i]) {
                    const FewBox& box = memberBox[tree][i];
                    memberLeaves[tree][i] =
                        leafGrid.leaves(deep, box.x, box.y, box.width, box.height);
                    memberKnown[tree][i] = true;
                }
                const uint32_t shared = memberLeaves[tree][i] & queryLeaves;
                if (shared == 0) continue;
                const uint64_t key = (static_cast<uint64_t>(std::countr_zero(shared)) << 32) |
                                     static_cast<uint32_t>(i);
                int32_t at = foundCount++;
                while (at > 0 && found[at - 1] > key) {
                    found[at] = found[at - 1];
                    --at;
                }
                found[at] = key;
            }
            for (int32_t r = 0; r < foundCount; ++r) {
                const int32_t i = static_cast<int32_t>(found[r] & 0xFFFFFFFFu);
                UiObject* other = few[memberIndex[tree][i]].object;
                if (flagged(other)) continue;
                if (!worldObjectsOverlap(*impacting, *other)) continue;
                uiDispatch(impacting, UiEvent::withPointer(worldCollisionEvent, other));
            }
        }
    }
}

void World::step(uint32_t elapsed) {
    if (!pool) return;
    if (haveScratch) scratch.create(scratchBlock, worldScratchSize);
    if (pendingCount != 0) commitPending();
    collisionPass();
    for (int32_t s = 0; s < slotCount; ++s) {
        UiObject* object = slots[s].object;
        if (object && object->update) object->update(object, elapsed);
    }
    // Most steps flag nothing; an object flagged while this walk is past its slot is counted
    // on and goes at the end of the next step, as the walk of every step would take it.
    for (int32_t s = 0; removals != 0 && s < slotCount; ++s) {
        UiObject* object = slots[s].object;
        if (!object || !slots[s].remove) continue;
        --removals;
        slots[s].remove = 0;
        slots[s].object = nullptr;
        --liveCount;
        object->worldSlot = -1;
        UiObject::destroy(object);
    }
}

void World::flagRemoval(UiObject* object) {
    if (!object) return;
    const int32_t s = object->worldSlot;
    if (s >= 0 && s < slotCount && slots[s].object == object && slots[s].remove == 0) {
        slots[s].remove = 1;
        ++removals;
    }
}

bool World::flagged(const UiObject* object) const {
    const int32_t s = object->worldSlot;
    return s >= 0 && s < slotCount && slots[s].object == object && slots[s].remove != 0;
}

namespace {

void drawOutline(Surface& surface, const UiObject& object) {
    const int32_t cx = static_cast<int32_t>(object.x);
    const int32_t cy = static_cast<int32_t>(object.y);
    if (object.diameter != 0) {
        const int32_t radius = static_cast<int32_t>(object.diameter / 2);
        frameRoundedRect(surface, cx - radius, cy - radius, cx + radius, cy + radius,
                         static_cast<float>(radius), 1.0f, outlineColor);
        return;
    }
    const int32_t left = static_cast<int32_t>(object.x - object.width / 2);
    const int32_t top = static_cast<int32_t>(object.y - object.height / 2);
    const int32_t right = static_cast<int32_t>(object.x + object.width / 2);
    const int32_t bottom = static_cast<int32_t>(object.y + object.height / 2);
    frameRect(surface, left, top, right, bottom, 1, outlineColor);
}

void drawObject(Surface& surface, World& world, UiObject* object, uint32_t elapsed) {
    if (!object->visible) return;
    const float savedX = object->x;
    const float savedY = object->y;
    object->x = savedX - static_cast<float>(world.cameraOffsetX);
    object->y = savedY - static_cast<float>(world.cameraOffsetY);
    if (object->render) object->render(surface, object, elapsed);
    if (world.debugOutlines) drawOutline(surface, *object);
    object->x = savedX;
    object->y = savedY;
    for (UiObject* child = object->firstChild; child; child = child->nextSibling) {
        drawObject(surface, world, child, elapsed);
    }
}

}  // namespace

void World::render(Surface& surface, uint32_t elapsed) {
    if (!pool) return;
    if (haveScratch) scratch.create(scratchBlock, worldScratchSize);
    int32_t offsetX = cameraCentreX - viewWidth / 2;
    if (offsetX > worldWidth - viewWidth) offsetX = worldWidth - viewWidth;
    if (offsetX < 0) offsetX = 0;
    int32_t offsetY = cameraCentreY - viewHeight / 2;
    if (offsetY > worldHeight - viewHeight) offsetY = worldHeight - viewHeight;
    if (offsetY < 0) offsetY = 0;
    cameraOffsetX = offsetX;
    cameraOffsetY = offsetY;

    if (gridEnabled && colorAlpha(gridColor) != 0) {
        if (gridCellHeight > 0) {
            for (int32_t y = gridCellHeight - offsetY % gridCellHeight; y < viewHeight;
                 y += gridCellHeight) {
                drawLine(surface, 0, y, viewWidth - 1, y, gridColor);
            }
        }
        if (gridCellWidth > 0) {
            for (int32_t x = gridCellWidth - offsetX % gridCellWidth; x < viewWidth;
                 x += gridCellWidth) {
                drawLine(surface, x, 0, x, viewHeight - 1, gridColor);
            }
        }
    }

    if (liveCount == 0) return;
    // The sort works on a scratch array; without room the objects are drawn in slot order.
    auto* order = haveScratch
                      ? scratch.allocateArray<KeySortRecord>(static_cast<uint32_t>(liveCount))
                      : nullptr;
    if (!order) {
        for (int32_t s = 0; s < slotCount; ++s) {
            if (slots[s].object) drawObject(surface, *this, slots[s].object, elapsed);
        }
        return;
    }
    int32_t n = 0;
    for (int32_t s = 0; s < slotCount && n < liveCount; ++s) {
        UiObject* object = slots[s].object;
        if (!object) continue;
        order[n].key = object->z;
        order[n].index = s;
        order[n].item = object;
        ++n;
    }
    keySort(order, 0, n - 1);
    for (int32_t i = 0; i < n; ++i) {
        drawObject(surface, *this, static_cast<UiObject*>(order[i].item), elapsed);
    }
}

void World::release() {
    if (!pool) return;
    for (int32_t s = 0; s < slotCount; ++s) {
        if (slots[s].object) UiObject::destroy(slots[s].object);
    }
    for (int32_t p = 0; p < pendingCount; ++p) UiObject::destroy(pending[p]);
    pool->free(pending);
    pool->free(slots);
    pool->free(scratchBlock);
    *this = World{};
}
