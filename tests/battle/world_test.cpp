// World: slots and pending objects, the collision pass and its overlap tests, the sweep, and
// the depth-sorted render with grid and camera.

#include "battle/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/ui_object.h"

namespace {

// What the probe objects saw, in order.
std::vector<std::string> journal;

// Payload kept in each test object's data block. The callbacks below cast data back to this type,
// count calls and append lines to the shared journal, so a test can compare the exact order of
// hits, updates, renders and frees with a list. makeProbe fills in only name and world, so the
// counters and flags rely on the block starting zeroed.
struct Probe {
    const char* name;
    World* world;
    int updates;
    int hits;
    bool addOnUpdate;  // adds a new probe in its first update
    bool removeOnUpdate;
};

// Declared ahead because probeUpdate creates probes, while makeProbe needs the address of
// probeUpdate.
UiObject* makeProbe(World& w, const char* name, float x, float y, float size, uint32_t category,
                    uint32_t impact);

// Logs first and acts afterwards, so the "update" line always comes before any effect of the add
// or removal it triggers.
void probeUpdate(UiObject* o, uint32_t) {
    auto* p = static_cast<Probe*>(o->data);
    ++p->updates;
    journal.push_back(std::string("update ") + p->name);
    if (p->addOnUpdate) {
        // Cleared before adding, so later steps do not add another probe.
        p->addOnUpdate = false;
        // The newcomer copies the position and size, and has category 1 and impact 1, so it
        // overlaps its creator and the two can hit each other once it joins.
        p->world->add(makeProbe(*p->world, "late", o->x, o->y, o->width, 1, 1));
    }
    // Flagging only marks the object; the sweep frees it later in the step, so o stays valid for
    // the rest of this call.
    if (p->removeOnUpdate) p->world->flagRemoval(o);
}

void probeRender(Surface&, UiObject* o, uint32_t) {
    journal.push_back(std::string("render ") + static_cast<Probe*>(o->data)->name);
}

// Reads the name from the data block, so it has to run before that block is given back.
void probeFree(UiObject* o) {
    journal.push_back(std::string("free ") + static_cast<Probe*>(o->data)->name);
}

// The event's pointer is the other object in the collision. Its data is cast to Probe too, so
// worlds in these tests may hold only probes.
void probeHit(UiObject* o, UiEvent e, void*) {
    auto* p = static_cast<Probe*>(o->data);
    ++p->hits;
    const auto* other = static_cast<const UiObject*>(e.pointer());
    journal.push_back(std::string("hit ") + p->name + " by " +
                      static_cast<const Probe*>(other->data)->name);
}

// Builds a square probe centred on x, y without adding it to the world: the caller either adds it
// or destroys it. Returns null when the object can't be created. The masks pair up one way: an
// object is told of a hit when its impact mask shares a bit with the other's category.
UiObject* makeProbe(World& w, const char* name, float x, float y, float size, uint32_t category,
                    uint32_t impact) {
    UiObject* o = UiObject::createWith(w.pool, nullptr, x, y, 0, size, size, UiPlainKind,
                                       probeUpdate, probeRender, probeFree, nullptr, sizeof(Probe));
    if (!o) return nullptr;
    auto* p = static_cast<Probe*>(o->data);
    p->name = name;
    p->world = &w;
    o->categoryMask = category;
    o->impactMask = impact;
    o->addHandler(Collision, probeHit, nullptr);
    return o;
}

// The reference is good only while the object lives; don't use it after a sweep has freed the
// object.
Probe& probe(UiObject* o) {
    return *static_cast<Probe*>(o->data);
}

// The 2 MiB region is declared before the pool and world, so it is destroyed after them. The
// journal is global and outlives each test, hence the clear in SetUp.
class WorldTest : public ::testing::Test {
protected:
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 21);
    MemoryPool pool;
    World world;
    void SetUp() override {
        journal.clear();
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ASSERT_TRUE(world.create(&pool));
    }
    // The object is only pending when this returns: it has no slot and takes no part in collisions
    // or rendering until the next step.
    UiObject* add(const char* name, float x, float y, float size, uint32_t category,
                  uint32_t impact) {
        UiObject* o = makeProbe(world, name, x, y, size, category, impact);
        EXPECT_TRUE(world.add(o));
        return o;
    }
    bool saw(const std::string& line) const {
        for (const std::string& j : journal) {
            if (j == line) return true;
        }
        return false;
    }
};

TEST_F(WorldTest, CreationValues) {
    EXPECT_EQ(world.worldWidth, 768);
    EXPECT_EQ(world.viewHeight, 768);
    EXPECT_EQ(world.gridCellWidth, 32);
    EXPECT_EQ(world.gridEnabled, 1);
    EXPECT_EQ(world.gridColor, 0x40FFC0FFu);
    EXPECT_EQ(world.pendingCapacity, 128);
    EXPECT_EQ(world.slotCapacity, 256);
    EXPECT_EQ(world.liveCount, 0);
}

TEST_F(WorldTest, ObjectsJoinAtTheNextStepInTheOrderAdded) {
    UiObject* a = add("a", 100, 100, 10, 0, 0);
    UiObject* b = add("b", 200, 100, 10, 0, 0);
    // -1 marks an object that has no slot yet.
    EXPECT_EQ(a->worldSlot, -1);
    world.step(50);
    EXPECT_EQ(a->worldSlot, 0);
    EXPECT_EQ(b->worldSlot, 1);
    EXPECT_EQ(world.liveCount, 2);
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update b"}));
}

TEST_F(WorldTest, AnObjectAddedDuringAStepIsNeitherUpdatedNorHitInIt) {
    UiObject* a = add("a", 100, 100, 10, 1, 1);
    probe(a).addOnUpdate = true;
    world.step(50);
    EXPECT_EQ(journal, (std::vector<std::string>{"update a"}));
    EXPECT_EQ(world.pendingCount, 1);
    journal.clear();
    world.step(50);
    // Now the two overlap: each hits the other, then both update.
    EXPECT_EQ(journal, (std::vector<std::string>{"hit a by late", "hit late by a", "update a",
                                                 "update late"}));
}

TEST_F(WorldTest, FlaggedObjectIsUpdatedInItsStepThenDestroyed) {
    UiObject* a = add("a", 100, 100, 10, 0, 0);
    add("b", 200, 100, 10, 0, 0);
    probe(a).removeOnUpdate = true;
    world.step(50);
    // "free a" comes after "update b": the sweep runs once all updates are done, so a flagged
    // object doesn't disturb the update pass.
    EXPECT_EQ(journal, (std::vector<std::string>{"update a", "update b", "free a"}));
    EXPECT_EQ(world.liveCount, 1);
    // The slot is emptied in place; b is not moved down into it.
    EXPECT_EQ(world.objectAt(0), nullptr);
    // A new object takes the freed slot.
    UiObject* c = add("c", 300, 100, 10, 0, 0);
    world.step(50);
    EXPECT_EQ(c->worldSlot, 0);
}

TEST_F(WorldTest, RemovalOnlyByTheObjectInTheSlot) {
    UiObject* a = add("a", 100, 100, 10, 0, 0);
    world.step(50);
    UiObject* stranger = makeProbe(world, "stranger", 0, 0, 1, 0, 0);
    stranger->worldSlot = 0;  // claims a's slot
    world.flagRemoval(stranger);
    EXPECT_FALSE(world.flagged(a));
    // Slot 99 holds no object, so the call has to cope with an index that matches nothing.
    stranger->worldSlot = 99;
    world.flagRemoval(stranger);
    // The stranger was never added, so no world will free it.
    UiObject::destroy(stranger);
    world.step(50);
    EXPECT_EQ(world.liveCount, 1);
}

TEST_F(WorldTest, EdgeTouchingBoxesDoNotCollide) {
    struct Case {
        float dx;
        float dy;
        bool hit;
    };
    // Two boxes of size 10 meet when their centres are 5 + 5 = 10 apart. The test is strict: 10 is
    // a miss and 9.99 a hit, and both axes must overlap.
    const Case cases[] = {
        {10, 0, false},      // edges touch
        {9.99f, 0, true},    // just overlapping
        {0, 10, false},      // touch along y
        {9.9f, 9.9f, true},  // corners overlap
        {0, 0, true},
    };
    for (const Case& c : cases) {
        journal.clear();
        World w;
        ASSERT_TRUE(w.create(&pool));
        // Only a looks for b: a's impact 2 matches b's category 2, while b's impact is 0.
        UiObject* a = makeProbe(w, "a", 100, 100, 10, 1, 2);
        UiObject* b = makeProbe(w, "b", 100 + c.dx, 100 + c.dy, 10, 2, 0);
        w.add(a);
        w.add(b);
        w.step(50);
        EXPECT_EQ(probe(a).hits, c.hit ? 1 : 0) << c.dx << "," << c.dy;
        EXPECT_EQ(probe(b).hits, 0) << "b impacts nothing";
        // Releasing on each pass returns this world's blocks to the shared pool, which the count
        // after the loop depends on.
        w.release();
    }
    EXPECT_EQ(pool.liveCount, 3u) << "only the test world's blocks are left";
}

TEST_F(WorldTest, TwoCollisionsInOneStep) {
    // The hunter covers 90 to 110 in x; b covers 105 to 115 and c 85 to 95, so both overlap it
    // from opposite sides.
    UiObject* hunter = add("hunter", 100, 100, 20, 0, 2 | 4);
    add("b", 110, 100, 10, 2, 0);
    add("c", 90, 100, 10, 4, 0);
    add("far", 400, 400, 10, 2, 0);
    world.step(50);
    EXPECT_EQ(probe(hunter).hits, 2);
    // Impact bits are visited from bit 0 up: category 2 (bit 1) before category 4 (bit 2).
    EXPECT_EQ(journal[0], "hit hunter by b");
    EXPECT_EQ(journal[1], "hit hunter by c");
}

TEST_F(WorldTest, FlaggedOthersAreNotHit) {
    UiObject* hunter = add("hunter", 100, 100, 20, 0, 2);
    UiObject* b = add("b", 105, 100, 10, 2, 0);
    add("c", 95, 100, 10, 2, 0);
    world.step(50);
    EXPECT_EQ(probe(hunter).hits, 2);
    world.flagRemoval(b);  // flagged before the next collision pass
    journal.clear();
    world.step(50);
    // Two hits from the first step plus one from the second make 3; b would have made it 4.
    EXPECT_EQ(probe(hunter).hits, 3) << "only c";
    EXPECT_EQ(journal.front(), "hit hunter by c");
    EXPECT_TRUE(saw("free b"));
}

TEST_F(WorldTest, ObjectsOutsideTheWorldRectangleAreNeverHit) {
    // Both boxes share the same centre and the masks match, so only their place, -120 to -80 on
    // each axis, keeps them from colliding.
    UiObject* hunter = add("hunter", -100, -100, 40, 0, 2);
    add("b", -100, -100, 40, 2, 0);
    world.step(50);
    EXPECT_EQ(probe(hunter).hits, 0);
}

TEST_F(WorldTest, NoCollisionsWithoutAView) {
    // A zero view width turns the collision pass off, although b lies inside the hunter.
    world.viewWidth = 0;
    UiObject* hunter = add("hunter", 100, 100, 20, 0, 2);
    add("b", 100, 100, 10, 2, 0);
    world.step(50);
    EXPECT_EQ(probe(hunter).hits, 0);
}

// Few objects are answered without building the trees; many objects build them. Both must
// report the same collisions in the same order: random scenes are played once as they are
// and once with far-away fillers (outside the world, so they are filed nowhere) that push
// the scene onto the trees.
TEST_F(WorldTest, FewObjectsCollideAsTheTreesWould) {
    uint32_t random = 12345;
    // A generator with a fixed start gives the same scenes in every run. Unsigned overflow wraps
    // by definition, and the shift drops the low bits, which are the least random in this kind of
    // generator.
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % n;
    };
    size_t hits = 0;
    int several = 0;
    for (int scene = 0; scene < 300; ++scene) {
        // Scenes are kept as plain values so that both runs build identical objects.
        struct Spec {
            float x, y, size, diameter;
            uint32_t category, impact;
        };
        std::vector<Spec> specs;
        // Gives 2 to 9 objects, within the ten names below.
        const int n = 2 + static_cast<int>(next(8));
        for (int k = 0; k < n; ++k) {
            Spec spec;
            // Clustered near tree leaf borders (192, 384, 576) so items span several leaves.
            spec.x = 160.0f + static_cast<float>(next(480)) * 0.5f;
            spec.y = 340.0f + static_cast<float>(next(100)) * 0.5f;
            spec.size = 10.0f + static_cast<float>(next(90));
            spec.diameter = next(3) == 0 ? spec.size : 0.0f;
            // Categories 1 to 6 and impacts 1 to 7 include values with several bits, such as 3, so
            // a pair can match through more than one bit. Zero masks add objects that are never
            // hit or never hit others.
            spec.category = next(4) == 0 ? 0u : 1u + next(6);
            spec.impact = next(3) == 0 ? 0u : 1u + next(7);
            specs.push_back(spec);
        }
        std::vector<std::string> seen[2];
        for (int fill = 0; fill < 2; ++fill) {
            journal.clear();
            World w;
            ASSERT_TRUE(w.create(&pool));
            static const char* names[] = {"o0", "o1", "o2", "o3", "o4",
                                          "o5", "o6", "o7", "o8", "o9"};
            for (int k = 0; k < n; ++k) {
                const Spec& spec = specs[static_cast<size_t>(k)];
                UiObject* o =
                    makeProbe(w, names[k], spec.x, spec.y, spec.size, spec.category, spec.impact);
                o->diameter = spec.diameter;
                w.add(o);
                // Fillers go in after the first object, so they take slots between it and the rest
                // while the scene's own order stays the same. Their category 7 matches any
                // non-zero impact here; only their position keeps them out.
                if (fill == 1 && k == 0) {
                    for (int f = 0; f < 40; ++f)
                        w.add(makeProbe(w, "filler", -5000, -5000, 1, 7, 0));
                }
            }
            w.step(0);
            for (const std::string& line : journal) {
                // Keeps only lines starting with "hit", since the fillers' update lines would make
                // the two journals differ.
                if (line.rfind("hit", 0) == 0) seen[fill].push_back(line);
            }
            w.release();
        }
        ASSERT_EQ(seen[0], seen[1]) << "scene " << scene;
        hits += seen[0].size();
        several += seen[0].size() >= 3;
    }
    // Guards against a test that passes because nothing collides and both lists are empty.
    EXPECT_GT(hits, 300u) << "the scenes collide";
    EXPECT_GT(several, 30) << "and often more than once";
}

TEST_F(WorldTest, ACrowdTooLargeForTheScratchPoolCollidesWithNothing) {
    // Thousands of boxes in one category cannot all be filed in the scratch pool: that tree
    // is empty for the step, and the step still updates everything.
    // Each box spans the whole world, so it is filed in all 16 leaves of the tree.
    for (int k = 0; k < 2000; ++k) add("crowd", 384, 384, 800, 1, 0);
    // At 300, 100 the hunter lies inside every crowd box, so zero hits can only come from the
    // empty tree.
    UiObject* hunter = add("hunter", 300, 100, 40, 0, 1);
    world.step(50);
    EXPECT_EQ(probe(hunter).hits, 0);
    EXPECT_EQ(probe(hunter).updates, 1);
    EXPECT_TRUE(pool.consistent());

    // A crowd the pool can hold is hit by every member.
    World small;
    ASSERT_TRUE(small.create(&pool));
    for (int k = 0; k < 100; ++k) small.add(makeProbe(small, "crowd", 384, 384, 800, 1, 0));
    UiObject* seeker = makeProbe(small, "seeker", 300, 100, 40, 0, 1);
    small.add(seeker);
    small.step(50);
    // Each box is filed in 16 leaves, yet the seeker must get one hit per box, not one per leaf.
    EXPECT_EQ(probe(seeker).hits, 100);
}

TEST(WorldOverlap, CircleAndBoxRules) {
    UiObject a, b;
    a.x = 0;
    a.y = 0;
    b.y = 0;
    a.diameter = 10;
    b.diameter = 10;
    b.x = 9.99f;
    EXPECT_TRUE(worldObjectsOverlap(a, b));
    // The radii sum to 5 + 5 = 10, so 9.99 overlaps and 10.01 does not.
    b.x = 10.01f;
    EXPECT_FALSE(worldObjectsOverlap(a, b));
    b.x = 7;
    b.y = 7;  // distance 9.9: circles overlap, though their boxes' corners were apart
    EXPECT_TRUE(worldObjectsOverlap(a, b));
    b.x = 7.1f;
    b.y = 7.1f;  // distance 10.04
    EXPECT_FALSE(worldObjectsOverlap(a, b));
    // Circle against a box: the box's half sizes plus the radius on each axis.
    b.diameter = 0;
    b.width = 4;
    b.height = 4;
    // The limit on each axis is 5 + 2 = 7. At 6.9 on both axes the centres are about 9.76 apart,
    // yet this counts as an overlap: the circle is treated as a square against a box. At exactly 7
    // on one axis it is a miss, and swapping the arguments must not change the answer.
    b.x = 6.9f;
    b.y = 6.9f;
    EXPECT_TRUE(worldObjectsOverlap(a, b));
    EXPECT_TRUE(worldObjectsOverlap(b, a));
    b.x = 7;
    EXPECT_FALSE(worldObjectsOverlap(a, b));
    EXPECT_FALSE(worldObjectsOverlap(b, a));
}

TEST(WorldOverlap, DistanceThroughTheInverseSquareRoot) {
    for (float d : {0.5f, 1.0f, 3.0f, 10.0f, 47.9f, 1000.0f}) {
        // The argument is the squared distance, and the tolerance grows with d because the error
        // is relative. Zero is checked on its own, since its inverse square root is not finite.
        EXPECT_NEAR(worldDistance(d * d), d, d * 1e-6f) << d;
    }
    EXPECT_EQ(worldDistance(0.0f), 0.0f);
}

TEST_F(WorldTest, RenderDrawsLargestDepthFirstAndShiftsByTheCamera) {
    UiObject* low = add("low", 100, 100, 10, 0, 0);
    UiObject* high = add("high", 100, 100, 10, 0, 0);
    UiObject* hidden = add("hidden", 100, 100, 10, 0, 0);
    low->z = 0;
    high->z = 16;
    hidden->z = 8;
    hidden->visible = 0;
    // Moves the pending objects into slots, without which render would have nothing to draw. The
    // journal is then cleared to drop the update lines.
    world.step(0);
    journal.clear();
    Surface surface;
    ASSERT_TRUE(surface.create(&pool, 64, 64));
    world.gridColor = 0;
    world.render(surface, 16);
    EXPECT_EQ(journal, (std::vector<std::string>{"render high", "render low"}));
    EXPECT_EQ(world.cameraOffsetX, 0);
    // A world larger than its view: the camera centre moves the offset, clamped at the edges.
    world.worldWidth = 2000;
    world.cameraCentreX = 1000;
    world.render(surface, 16);
    // Half of the 768-wide view is 384, so centring on 1000 puts the left edge at 616.
    EXPECT_EQ(world.cameraOffsetX, 1000 - 384);
    world.cameraCentreX = 5000;
    world.render(surface, 16);
    // Centring on 5000 would give 4616; the offset stops at 2000 - 768 = 1232, where the view
    // meets the right edge of the world.
    EXPECT_EQ(world.cameraOffsetX, 2000 - 768);
    EXPECT_FLOAT_EQ(low->x, 100) << "the shift lasts only for the render call";
}

TEST_F(WorldTest, GridLinesEveryCell) {
    Surface surface;
    ASSERT_TRUE(surface.create(&pool, 100, 100));
    world.viewWidth = world.viewHeight = 100;
    world.gridColor = 0xFF00FF00u;
    world.render(surface, 0);
    // Cells are 32 wide, so lines fall at 32, 64 and 96: one sample is on a horizontal line, the
    // other on a vertical one.
    EXPECT_EQ(surface.pixel(5, 32), 0xFF00FF00u);
    EXPECT_EQ(surface.pixel(64, 5), 0xFF00FF00u);
    EXPECT_EQ(surface.pixel(5, 0), 0u) << "the first line is one cell in";
    EXPECT_EQ(surface.pixel(5, 5), 0u);
    // The battle's grid colour 0 draws nothing.
    Surface clean;
    ASSERT_TRUE(clean.create(&pool, 100, 100));
    world.gridColor = 0;
    world.render(clean, 0);
    EXPECT_EQ(clean.pixel(5, 32), 0u);
}

TEST_F(WorldTest, DebugOutlinesShowTheCollisionShapes) {
    add("box", 50, 50, 20, 0, 0);
    UiObject* circle = add("circle", 150, 50, 1, 0, 0);
    // A non-zero diameter makes the object a circle, so its width of 1 no longer matters: the
    // outline passes through 150 - 15 = 135.
    circle->diameter = 30;
    world.step(0);
    Surface surface;
    ASSERT_TRUE(surface.create(&pool, 200, 100));
    world.gridColor = 0;
    world.render(surface, 0);
    EXPECT_EQ(surface.pixel(40, 50), 0u) << "off by default";
    world.debugOutlines = 1;
    world.render(surface, 0);
    // The box is 20 wide around 50, so its edges run at 40 and 60.
    EXPECT_NE(surface.pixel(40, 50), 0u);
    EXPECT_NE(surface.pixel(60, 45), 0u);
    EXPECT_EQ(surface.pixel(50, 50), 0u) << "an outline, not a fill";
    EXPECT_NE(surface.pixel(135, 50), 0u);
    EXPECT_EQ(surface.pixel(150, 50), 0u);
}

TEST_F(WorldTest, ManyObjectsGrowBothArrays) {
    for (int k = 0; k < 300; ++k) add("many", 10.0f + k, 10, 1, 0, 0);
    // Capacity doubles until it fits: 300 objects take the pending array from 128 through 256 to
    // 512, and the slots from 256 to 512.
    EXPECT_EQ(world.pendingCapacity, 512);
    world.step(50);
    EXPECT_EQ(world.liveCount, 300);
    EXPECT_EQ(world.slotCapacity, 512);
    // The last object added sits in the last used slot, so the order survived both growths.
    EXPECT_EQ(world.objectAt(299)->worldSlot, 299);
}

}  // namespace
