#pragma once
// ParticleLauncher: emits textured sprites from a point. Each particle starts on a circle around
// the point with a randomised direction, speed, size, rotation speed and colour factors, then
// moves with acceleration and drag, grows or shrinks, fades, turns and dies after its lifetime.
// The caller fills a LauncherDescription; the launcher keeps a fixed array of particle slots.
// The battle's explosions are launchers. Random values come from the global random state.

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"

struct ParticleLauncher;
struct Particle;

// Called after a particle is initialised; it may change any field of the particle.
using ParticleInitHook = void (*)(ParticleLauncher* launcher, Particle* particle);
// Called after each step of a particle with the length of the step's last sub-step (ms).
using ParticleUpdateHook = void (*)(ParticleLauncher* launcher, Particle* particle, int32_t rest);

// Below, "base, spread" is base plus a uniform value in [-spread, spread], and "a, b" is a
// uniform value between a and b.
struct LauncherDescription {
    Surface* texture = nullptr;  // sprite of every particle
    float x = 0, y = 0, z = 0;   // emission point
    float spawnRadius = 0;       // particles start this far from the point, in any direction
    float directionX = 0, directionY = 0;         // base direction of travel
    float directionSpread = 0;                    // degrees added to the direction's angle, +-
    float baseSpeed = 0, speedA = 0, speedB = 0;  // base + (b ... a), pixels per second
    float baseSize = 0, sizeA = 0, sizeB = 0;     // base + (b ... a), the sprite's scale
    float rotationSpeed = 0, rotationSpread = 0;  // degrees per second
    float alphaFactor = 0, alphaSpread = 0;
    float redFactor = 0, redSpread = 0;
    float greenFactor = 0, greenSpread = 0;
    float blueFactor = 0, blueSpread = 0;
    float sizeRate = 0;   // size change per second
    float alphaRate = 0;  // alpha factor change per second
    float accelerationX = 0, accelerationY = 0, accelerationZ = 0;  // per second
    float drag = 0;            // fraction of the velocity removed per second
    int32_t lifetime = 0;      // ms
    int32_t emitInterval = 0;  // ms between emissions; 0 emits a particle per slot at once
    int32_t slots = 0;         // size of the particle array
    int32_t emitCount = 0;     // particles still to emit
    ParticleInitHook initHook = nullptr;
    ParticleUpdateHook updateHook = nullptr;
};

struct Particle {
    Surface* texture;
    float x, y, z;
    float velocityX, velocityY, velocityZ;
    int32_t age;   // ms
    int32_t life;  // remaining ms; 0 is a free slot
    float size;
    float rotation;                 // degrees
    float alpha, red, green, blue;  // colour factors
    float rotationSpeed;
    float sizeRate;
    float alphaRate;
    float accelerationX, accelerationY, accelerationZ;
    float drag;
};

struct ParticleLauncher {
    LauncherDescription description;  // emitCount counts down as particles are emitted
    MemoryPool* pool = nullptr;
    Particle* slots = nullptr;  // description.slots of them
    int64_t time = 0;           // ms since creation
    int32_t emitted = 0;
    // Box holding the sprites of all live particles (empty when liveCount is 0).
    int32_t liveCount = 0;
    float boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;

    // Copies the description and allocates its slots, zero-filled. False when there are no
    // slots or the pool cannot hold them.
    bool create(MemoryPool* owner, const LauncherDescription& from);
    // Gives the slots back to the pool.
    void release();
    // Advances every particle by t ms and emits the particles due in that time.
    void update(int32_t t);
    // Updates by t ms, then draws every live particle centred at its position, scaled by its
    // size and turned by its rotation, with its colour factors.
    void render(Surface& surface, int32_t t);
    // One particle advanced by t ms: it dies when its remaining life is shorter; otherwise it
    // moves in sub-steps of at most 16 ms.
    void stepParticle(Particle& particle, int32_t t);
};
