// Bullet: flight, trail, removal far outside the map, and the hit it forwards.

#include "battle/bullet.h"

#include "battle/world.h"
#include "graphics/draw.h"
#include "ui/ui_object.h"

namespace {

void bulletUpdate(UiObject* object, uint32_t elapsed) {
    auto* b = static_cast<Bullet*>(object->data);
    b->age += static_cast<int32_t>(elapsed);
    // Tests the position the last step left, before this step's move. At an age of exactly 8000
    // the bullet still flies.
    if (b->age > b->lifetime || object->x < bulletFarLow || object->y < bulletFarLow ||
        object->x > bulletFarHigh || object->y > bulletFarHigh) {
        b->world->flagRemoval(object);
        return;
    }
    const float t = static_cast<float>(elapsed);
    // Velocity is in pixels per second and elapsed in ms: 144 over a 50 ms step moves 7.2 pixels.
    object->x += t * b->vx / 1000;
    object->y += t * b->vy / 1000;
    b->trailClock += elapsed;
    // The comparison is strict, so a clock of exactly 50 waits for the next step. A long step
    // takes several samples, all at the same new position: from 0, 200 ms gives three and leaves
    // 50.
    while (b->trailClock > bulletTrailInterval) {
        b->trailClock -= bulletTrailInterval;
        // Shifts from the old end, so each point is copied before it is overwritten; index 0 is
        // the newest.
        for (int32_t n = bulletTrailLength - 1; n > 0; --n) b->trail[n] = b->trail[n - 1];
        b->trail[0] = BulletPoint{object->x, object->y};
    }
}

void bulletRender(Surface& surface, UiObject* object, uint32_t) {
    auto* b = static_cast<Bullet*>(object->data);
    // The trail holds world positions; the camera's shift is the object's own for this call.
    World* w = b->world;
    const float shiftX = w ? static_cast<float>(w->cameraOffsetX) : 0.0f;
    const float shiftY = w ? static_cast<float>(w->cameraOffsetY) : 0.0f;
    const float alphaBase = static_cast<float>(colorAlpha(b->color));
    const float life = 1.0f - static_cast<float>(b->age) / static_cast<float>(bulletLifetime);
    const uint32_t faded = static_cast<uint32_t>(static_cast<int32_t>(alphaBase * life)) & 0xFFu;
    // Oldest point first, so the newer, larger circles are drawn over it.
    for (int32_t n = bulletTrailLength - 1; n >= 0; --n) {
        const float f = 1.0f - static_cast<float>(n) / bulletTrailLength;
        const int32_t radius = static_cast<int32_t>(b->radius * f);
        const uint32_t step = static_cast<uint32_t>(static_cast<int32_t>(faded * f)) & 0xFFu;
        // f is applied a second time, so opacity falls with its square while the radius falls
        // linearly: at n = 16, f is 0.5, the radius 3, and a faded value of 200 gives 100, then
        // 50.
        const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(step * f)) & 0xFFu;
        fillCircle(surface, static_cast<int32_t>(b->trail[n].x - shiftX),
                   static_cast<int32_t>(b->trail[n].y - shiftY), radius,
                   withAlpha(b->color, alpha));
    }
}

// The world told the bullet it overlaps the enemy: the unit hears of it, the bullet goes.
void bulletHit(UiObject* object, UiEvent event, void*) {
    auto* b = static_cast<Bullet*>(object->data);
    auto* other = static_cast<UiObject*>(const_cast<void*>(event.pointer()));
    // The bullet passes itself as the pointer: contestantOf gives null for it, which is how
    // unitCollision logs a hit and not a collision of units.
    if (other) other->raise(UiEvent::withPointer(Collision, object));
    b->world->flagRemoval(object);
}

}  // namespace

UiObject* createBullet(World& world, float x, float y, float vx, float vy, Color color,
                       uint32_t impactMask) {
    // The object, its data and its handler, each with the pool's header and rounding.
    world.keepFresh(static_cast<uint32_t>(sizeof(UiObject) + sizeof(Bullet) + sizeof(UiHandler)) +
                    3 * 32);
    UiObject* object =
        UiObject::createWith(world.pool, nullptr, x, y, 0, bulletSize, bulletSize, UiPlainKind,
                             bulletUpdate, bulletRender, nullptr, nullptr, sizeof(Bullet));
    if (!object) return nullptr;
    if (!object->addHandler(Collision, bulletHit, nullptr)) {
        UiObject::destroy(object);
        return nullptr;
    }
    // enemyOf looks for a category of exactly 1 or 2, so a program's EnemyX and EnemyY never
    // report a bullet.
    object->categoryMask = 0;
    object->impactMask = impactMask;
    auto* b = static_cast<Bullet*>(object->data);
    b->vx = vx;
    b->vy = vy;
    b->radius = 6.0f;
    b->lifetime = bulletLifetime;
    b->color = color;
    b->world = &world;
    // Until 32 samples are taken, the unused points draw at the place of firing.
    for (BulletPoint& p : b->trail) p = BulletPoint{x, y};
    return object;
}
