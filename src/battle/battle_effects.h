#pragma once
// Battle effects: the sound of a shot, and the explosion and sound of a unit's death. Effects
// never change how a battle comes out; a battle without audio (every headless battle) is
// silent but still leaves its explosions in the world.
//
// An explosion is a world object at the dying unit's centre, depth 0, without collision, with
// a 32 x 32 particle texture in the side's colour and a particle launcher that emits all 32
// particles in its first rendered frame; after 3000 ms of rendered time it asks to be removed.
// Its texture, launcher and particles come from the world's pool (the battle pool).
//
// Sound play runs on the thread that advances the battle and takes the mixer's lock.

#include <cstdint>

#include "graphics/surface.h"
#include "media/particle_launcher.h"

struct BattleAudio;
struct UiObject;
struct World;

constexpr int32_t explosionLifetime = 3000;  // ms
constexpr int32_t explosionTextureSize = 32;
constexpr int32_t explosionParticles = 32;

struct Explosion {
    Surface texture;
    int32_t lifetime;
    int32_t age;
    ParticleLauncher launcher;
    World* world;
};

// Plays the named sound once from the resource library through the mixer; nothing without
// audio, for a missing name, or for an entry that is not a sound.
void battleSoundPlay(const BattleAudio* audio, const char* name);
// A unit fired: the sound "fire".
void battleFireEffect(const BattleAudio* audio);
// A unit of side (1 or 2) died at (x, y): an explosion added to the world (left out when the
// pool cannot hold it) and the sound "explosion".
void battleDeathEffect(World& world, const BattleAudio* audio, int32_t side, float x, float y);

// The explosion object itself (also used by tests); null when the pool cannot hold it.
UiObject* createExplosion(World& world, int32_t side, float x, float y);
