#pragma once
// Bullet: the shot of a unit's Fire. A small box (8 x 8, depth 0) that belongs to no collision
// category and is tested against the enemy side; it flies in a straight line at 144 pixels a
// second, draws a fading trail of its last 32 positions (one taken every 50 ms) and is removed
// after 8000 ms or once it is far outside the map. On a hit it forwards the Collision to the
// unit it hit and removes itself.

#include <cstdint>

#include "graphics/surface.h"

struct UiObject;
struct World;

constexpr float bulletSpeed = 144.0f;
constexpr float bulletSize = 8.0f;
constexpr int32_t bulletLifetime = 8000;
constexpr int32_t bulletTrailLength = 32;
constexpr uint32_t bulletTrailInterval = 50;
constexpr float bulletFarLow = -512.0f;
constexpr float bulletFarHigh = 1280.0f;

struct BulletPoint {
    float x;
    float y;
};

struct Bullet {
    float vx, vy;
    float radius;
    int32_t age;
    int32_t lifetime;
    uint32_t trailClock;
    Color color;
    BulletPoint trail[bulletTrailLength];
    World* world;
};

// A bullet at (x, y) with its velocity, colour and impact mask, made in the world's pool and
// not yet added; null when the pool cannot hold it.
UiObject* createBullet(World& world, float x, float y, float vx, float vy, Color color,
                       uint32_t impactMask);
