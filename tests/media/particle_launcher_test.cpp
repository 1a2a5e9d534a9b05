// Emission, integration, hooks and drawing of the particle launcher.

#include "media/particle_launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/random_state.h"

namespace {

// Builds launcher descriptions, creates launchers in a fixture-owned memory pool and reads the
// particle slots after updates of chosen lengths. One helper describes a random burst, judged by
// ranges; the other describes a single particle with no spread, so its position and age can be
// worked out by hand. The rendering fixture adds a target surface, and its tests count the pixels
// left by render, which advances the particles as well as drawing them. The pool must be created
// before any surface or launcher, and the random state is seeded before each test so that the
// draws repeat.
struct LauncherTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    Surface texture;
    ParticleLauncher launcher;

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        randomSetState(20240601);
    }

    // The battle's explosion at (600, 400).
    LauncherDescription explosion() {
        // EXPECT is needed here: the ASSERT macros return without a value, which a function
        // returning a description cannot do.
        EXPECT_TRUE(texture.create(&pool, 32, 32));
        LauncherDescription d;
        d.texture = &texture;
        d.x = 600;
        d.y = 400;
        d.spawnRadius = 32;
        d.directionX = 0;
        d.directionY = -1;
        d.directionSpread = 360;
        d.baseSpeed = 500;
        // The drawn speed lies between 500 + 0 and 500 - 400, so 100 to 500 px/s; sizeA and sizeB
        // spread the size likewise, from 0.2 to 1.
        d.speedA = 0;
        d.speedB = -400;
        d.baseSize = 1;
        d.sizeA = 0;
        d.sizeB = -0.8f;
        d.rotationSpeed = 180;
        d.rotationSpread = 90;
        d.alphaFactor = d.redFactor = d.greenFactor = d.blueFactor = 1;
        d.sizeRate = 0.25f;
        d.alphaRate = -0.33333334f;
        d.drag = 0.65f;
        d.lifetime = 3000;
        d.slots = 32;
        d.emitCount = 32;
        return d;
    }

    // One still particle at (x, y) that only the given fields move.
    LauncherDescription single(float x, float y) {
        // baseSpeed and emitInterval stay at their default 0, so the particle stands still and
        // appears in the first update.
        LauncherDescription d;
        d.x = x;
        d.y = y;
        d.directionX = 1;
        d.baseSize = 1;
        d.alphaFactor = d.redFactor = d.greenFactor = d.blueFactor = 1;
        d.lifetime = 10000;
        d.slots = 1;
        d.emitCount = 1;
        return d;
    }
};

float speedOf(const Particle& p) {
    return std::sqrt(p.velocityX * p.velocityX + p.velocityY * p.velocityY);
}

TEST_F(LauncherTest, ExplosionEmitsAllInItsFirstFrameAndDiesAfterThreeSeconds) {
    ASSERT_TRUE(launcher.create(&pool, explosion()));
    // Must be worked out before update, which moves the shared state on. One step per particle has
    // to supply all of that particle's random values; a second step would fail the comparison.
    uint64_t expectedState = randomState();
    for (int i = 0; i < 32; ++i) expectedState = randomStep(expectedState);
    launcher.update(16);
    EXPECT_EQ(launcher.emitted, 32);
    EXPECT_EQ(launcher.liveCount, 32);
    EXPECT_EQ(launcher.description.emitCount, 0);
    EXPECT_EQ(randomState(), expectedState);  // one step of the random state per emission
    // One 16 ms step scales speed by 1 - 0.0104 = 0.9896, turning the range 100 to 500 into 98.96
    // to 494.8.
    float drag16 = 1 - 0.65f * 0.016f;
    int distinct = 0;
    for (int i = 0; i < 32; ++i) {
        const Particle& p = launcher.slots[i];
        EXPECT_EQ(p.life, 2984);
        EXPECT_EQ(p.age, 16);
        EXPECT_GE(speedOf(p), 100 * drag16 - 0.01f);
        EXPECT_LE(speedOf(p), 500 * drag16 + 0.01f);
        EXPECT_GE(p.size, 0.2f);
        EXPECT_LE(p.size, 1.0f + 0.25f * 0.016f + 1e-5f);
        EXPECT_GE(p.rotationSpeed, 90.0f);
        EXPECT_LE(p.rotationSpeed, 270.0f);
        EXPECT_NEAR(p.alpha, 1 - 0.33333334f * 0.016f, 1e-5);
        // Particles start 32 px from the centre and move at most 500 * 0.016 = 8 px in this step,
        // inwards or outwards.
        float distance = std::hypot(p.x - 600, p.y - 400);
        EXPECT_GE(distance, 32 - 8.01f);
        EXPECT_LE(distance, 32 + 8.01f);
        if (i > 0 && p.x != launcher.slots[0].x) ++distinct;
        // The culling box holds every sprite.
        EXPECT_LE(launcher.boxLeft, p.x - 16 * p.size);
        EXPECT_GE(launcher.boxRight, p.x + 16 * p.size);
        EXPECT_LE(launcher.boxTop, p.y - 16 * p.size);
        EXPECT_GE(launcher.boxBottom, p.y + 16 * p.size);
    }
    // Shows that the other 31 differ from slot 0 in x, not that all differ from one another.
    EXPECT_EQ(distinct, 31);
    // 186 more updates bring the total to 2992 ms, which leaves 8 ms of life.
    for (int elapsed = 16; elapsed < 2992; elapsed += 16) launcher.update(16);
    EXPECT_EQ(launcher.liveCount, 32);
    EXPECT_EQ(launcher.emitted, 32);
    launcher.update(8);  // 3000 ms in all
    EXPECT_EQ(launcher.liveCount, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(launcher.slots[i].life, 0);
    launcher.update(16);
    EXPECT_EQ(launcher.emitted, 32);
    launcher.release();
}

TEST_F(LauncherTest, DragLeavesAboutHalfTheSpeedAfterOneSecond) {
    // The same second is cut into 1, 63 or 20 updates. With drag applied in steps of up to 16 ms,
    // about 0.9896^62.5 = 0.52 of the speed remains however it is cut; one undivided step would
    // leave 1 - 0.65 = 0.35.
    for (int frame : {1000, 16, 50}) {
        LauncherDescription d = single(0, 0);
        d.baseSpeed = 100;
        d.drag = 0.65f;
        ParticleLauncher l;
        ASSERT_TRUE(l.create(&pool, d));
        int32_t elapsed = 0;
        while (elapsed < 1000) {
            int32_t t = frame < 1000 - elapsed ? frame : 1000 - elapsed;
            l.update(t);
            elapsed += t;
        }
        EXPECT_NEAR(speedOf(l.slots[0]) / 100, 0.52, 0.005) << frame;
        EXPECT_NEAR(l.slots[0].velocityY, 0, 1e-3) << frame;
        l.release();
    }
}

// The hook has no parameter for test data, so it reports through globals that a test resets first.
// -1 is no possible step length and so marks a hook that was not called.
int32_t lastRest = -1;
int updateCalls = 0;
void noteRest(ParticleLauncher*, Particle*, int32_t rest) {
    lastRest = rest;
    ++updateCalls;
}

TEST_F(LauncherTest, StepsAreAtMostSixteenMilliseconds) {
    // Velocity grows before the position moves. For 40 ms the speeds 16, 32 and 40 px/s give 0.256
    // + 0.512 + 0.320 = 1.088 px, while a single step would give 40 * 0.040 = 1.6 px.
    struct Case {
        int32_t t;
        float x;  // after t ms at 1000 px/s^2 from rest: the sub-steps show in the position
        int32_t rest;
    } cases[] = {
        {40, 0.256f + 0.512f + 0.320f, 8},  // 16 + 16 + 8
        {32, 0.256f + 0.512f, 16},          // 16 + 16
        {16, 0.256f, 16},
        {5, 0.025f, 5},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        LauncherDescription d = single(0, 0);
        d.accelerationX = 1000;
        d.updateHook = noteRest;
        ParticleLauncher l;
        ASSERT_TRUE(l.create(&pool, d));
        lastRest = -1;
        l.update(c.t);
        EXPECT_NEAR(l.slots[0].x, c.x, 1e-4) << c.t;
        EXPECT_EQ(lastRest, c.rest) << c.t;
        EXPECT_EQ(l.slots[0].age, c.t);
        l.release();
    }
}

TEST_F(LauncherTest, IntervalEmissionStepsEachParticleFromItsMoment) {
    LauncherDescription d = single(0, 0);
    d.emitInterval = 100;
    d.emitCount = 5;
    d.slots = 8;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.update(99);
    EXPECT_EQ(launcher.emitted, 0);
    launcher.update(151);  // moments 100 and 200 passed, 250 ms since creation
    ASSERT_EQ(launcher.emitted, 2);
    // Age runs from the emission moment, not from the update that noticed it: 250 - 100 = 150 and
    // 250 - 200 = 50.
    EXPECT_EQ(launcher.slots[0].age, 150);
    EXPECT_EQ(launcher.slots[1].age, 50);
    launcher.update(50);  // the moment 300 itself counts
    ASSERT_EQ(launcher.emitted, 3);
    EXPECT_EQ(launcher.slots[2].age, 0);
    // The clock reaches 1300 ms; the moments 400 and 500 use up the count and give the ages 900
    // and 800.
    launcher.update(1000);  // only two are left to emit
    EXPECT_EQ(launcher.emitted, 5);
    EXPECT_EQ(launcher.description.emitCount, 0);
    EXPECT_EQ(launcher.slots[3].age, 900);
    EXPECT_EQ(launcher.slots[4].age, 800);
    EXPECT_EQ(launcher.slots[0].age, 1200);

    // No free slot stops emitting in that update; the missed moments are gone.
    d.emitInterval = 10;
    // Moments 10 and 20 fill both slots. The other eight emissions stay in emitCount, although ten
    // moments pass within the 100 ms.
    d.emitCount = 10;
    d.slots = 2;
    ParticleLauncher full;
    ASSERT_TRUE(full.create(&pool, d));
    full.update(100);
    EXPECT_EQ(full.emitted, 2);
    EXPECT_EQ(full.description.emitCount, 8);
    full.release();
}

TEST_F(LauncherTest, ExpiredParticlesFreeTheirSlotsForLaterEmissions) {
    LauncherDescription d = single(0, 0);
    d.lifetime = 50;
    d.emitCount = 3;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.update(16);
    EXPECT_EQ(launcher.emitted, 1);
    launcher.update(34);             // life exactly used up: the slot is free again
    EXPECT_EQ(launcher.emitted, 2);  // and refilled at once (interval 0)
    EXPECT_EQ(launcher.liveCount, 1);
    // The refill is stepped by the whole 34 ms of this update, so 50 - 34 = 16 ms remain.
    EXPECT_EQ(launcher.slots[0].life, 16);
    launcher.update(60);
    EXPECT_EQ(launcher.emitted, 3);
    EXPECT_EQ(launcher.liveCount, 0);  // emitted and stepped past its life in the same update
}

int initCalls = 0;
void fastAndBlue(ParticleLauncher* launcher, Particle* p) {
    ++initCalls;
    EXPECT_EQ(p->velocityX, 0);
    // emitted does not yet include this particle, so three calls give 100, 200 and 300 px/s. The
    // hook runs before the first step, hence 1, 2 and 3 px after 10 ms.
    p->velocityX = 100 * static_cast<float>(launcher->emitted + 1);
    p->blue = 0.5f;
}

TEST_F(LauncherTest, InitHookMayReplaceTheParticle) {
    LauncherDescription d = single(0, 0);
    d.slots = d.emitCount = 3;
    d.initHook = fastAndBlue;
    initCalls = 0;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.update(10);
    EXPECT_EQ(initCalls, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(launcher.slots[i].x, (i + 1) * 100 * 0.010f, 1e-4);
        EXPECT_EQ(launcher.slots[i].blue, 0.5f);
    }
}

TEST_F(LauncherTest, DrawsAreClampedAtZero) {
    LauncherDescription d = single(0, 0);
    d.baseSize = -2;
    d.rotationSpeed = -5;
    d.redFactor = -1;
    // Alpha would reach 1 - 1000 * 0.016 = -15 without the clamp. The zero sizeRate below keeps
    // growth from lifting the size off 0.
    d.alphaRate = -1000;
    d.sizeRate = 0;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.update(16);
    const Particle& p = launcher.slots[0];
    EXPECT_EQ(p.size, 0);
    EXPECT_EQ(p.rotationSpeed, 0);
    EXPECT_EQ(p.red, 0);
    EXPECT_EQ(p.alpha, 0);
}

struct RenderTest : LauncherTest {
    Surface target;
    void SetUp() override {
        // Has to run first, because it creates the pool that both surfaces allocate from.
        LauncherTest::SetUp();
        ASSERT_TRUE(target.create(&pool, 100, 80));
        ASSERT_TRUE(texture.create(&pool, 4, 4));
        texture.fillRaw(0, 0, 3, 3, 0xFF2040C0);
    }
    int painted() {
        int n = 0;
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x) n += target.pixel(x, y) != 0;
        return n;
    }
};

TEST_F(RenderTest, UnitParticleIsDrawnCentredAndPlain) {
    LauncherDescription d = single(50.7f, 30.2f);
    d.texture = &texture;
    ASSERT_TRUE(launcher.create(&pool, d));
    // Even a 0 ms render emits. The 4 x 4 sprite's left edge, 50.7 - 2 = 48.7, is cut to 48 and
    // its top to 28, so it covers 48 to 51 by 28 to 31.
    launcher.render(target, 0);
    EXPECT_EQ(painted(), 16);
    EXPECT_EQ(target.pixel(48, 28), 0xFF2040C0u);
    EXPECT_EQ(target.pixel(51, 31), 0xFF2040C0u);
    EXPECT_EQ(target.pixel(52, 31), 0u);
}

TEST_F(RenderTest, ColourFactorsAndScale) {
    LauncherDescription d = single(50, 40);
    d.texture = &texture;
    d.redFactor = 0.5f;
    d.baseSize = 2;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.render(target, 1);
    EXPECT_EQ(painted(), 64);  // 8 x 8 at scale 2
    // Red is the low byte: 0xC0 * 0.5 = 0x60, and the other bytes stay as they were.
    EXPECT_EQ(target.pixel(50, 40), 0xFF204060u);
}

TEST_F(RenderTest, FadedParticlesMoveButLeaveNoPixel) {
    LauncherDescription d = single(50, 40);
    d.texture = &texture;
    d.baseSpeed = 10;
    d.alphaRate = -2;
    d.lifetime = 3000;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.render(target, 100);
    EXPECT_GT(painted(), 0);
    // Wipes the first drawing, so that the last count sees just the faded renders.
    target.fillRaw(0, 0, 99, 79, 0);
    launcher.render(target, 500);  // alpha 1 - 2 * 0.6 is clamped to 0
    EXPECT_EQ(launcher.slots[0].alpha, 0);
    EXPECT_EQ(launcher.liveCount, 1);
    float before = launcher.slots[0].x;
    launcher.render(target, 100);
    EXPECT_GT(launcher.slots[0].x, before);
    EXPECT_EQ(painted(), 0);
}

TEST_F(RenderTest, ParticlesOffTheSurfaceDrawNothing) {
    LauncherDescription d = single(-30, 200);
    d.texture = &texture;
    ASSERT_TRUE(launcher.create(&pool, d));
    launcher.render(target, 16);
    EXPECT_EQ(launcher.liveCount, 1);
    EXPECT_EQ(painted(), 0);
}

TEST_F(LauncherTest, CreateRefusesNoSlotsAndAFullPool) {
    LauncherDescription d = single(0, 0);
    d.slots = 0;
    EXPECT_FALSE(launcher.create(&pool, d));
    // As many slots as the pool has bytes cannot fit, since a Particle takes more than one byte.
    d.slots = 1 << 20;
    EXPECT_FALSE(launcher.create(&pool, d));
    EXPECT_EQ(launcher.slots, nullptr);
}

}  // namespace
