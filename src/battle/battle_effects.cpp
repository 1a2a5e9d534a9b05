// Battle effects: sounds through the application's mixer and the explosion objects.

#include "battle/battle_effects.h"

#include "battle/battle.h"
#include "battle/world.h"
#include "media/resource_library.h"
#include "media/sound_mixer.h"
#include "ui/ui_object.h"

namespace {

// The age grows only by the time passed to drawing, and it is raised before the test, so a frame
// that lands exactly on the lifetime is still drawn and the next one with time in it asks for
// removal.
void explosionRender(Surface& surface, UiObject* object, uint32_t elapsed) {
    auto* e = static_cast<Explosion*>(object->data);
    e->age += static_cast<int32_t>(elapsed);
    if (e->age <= e->lifetime) {
        // The launcher keeps its own copy of the position, so it is refreshed from the object
        // before each draw.
        e->launcher.description.x = object->x;
        e->launcher.description.y = object->y;
        e->launcher.render(surface, static_cast<int32_t>(elapsed));
    } else {
        // The object is only flagged here, not destroyed, because this callback is still running
        // on it.
        e->world->flagRemoval(object);
    }
}

// Also serves explosions that createExplosion gives up halfway, so both calls can meet a launcher
// or texture whose creation failed. The launcher goes first, as its description points at the
// texture.
void explosionFree(UiObject* object) {
    auto* e = static_cast<Explosion*>(object->data);
    e->launcher.release();
    e->texture.free();
}

LauncherDescription explosionDescription(Surface* texture, float x, float y) {
    LauncherDescription d;
    d.texture = texture;
    d.x = x;
    d.y = y;
    d.z = 0;
    d.spawnRadius = 32.0f;
    d.directionX = 0.0f;
    d.directionY = -1.0f;
    d.directionSpread = 360.0f;
    d.baseSpeed = 500.0f;
    d.speedA = 0.0f;
    d.speedB = -400.0f;
    d.baseSize = 1.0f;
    d.sizeA = 0.0f;
    d.sizeB = -0.8f;
    d.rotationSpeed = 180.0f;
    d.rotationSpread = 90.0f;
    d.alphaFactor = 1.0f;
    d.alphaSpread = 0;
    d.redFactor = 1.0f;
    d.greenFactor = 1.0f;
    d.blueFactor = 1.0f;
    d.sizeRate = 0.25f;
    d.alphaRate = -0.33333334f;
    d.drag = 0.65f;
    d.lifetime = explosionLifetime;
    d.emitInterval = 0;
    // Slots and emit count are the same constant, so a single emission can fill every slot.
    d.slots = explosionParticles;
    d.emitCount = explosionParticles;
    return d;
}

}  // namespace

void battleSoundPlay(const BattleAudio* audio, const char* name) {
    if (!audio || !audio->library || !audio->mixer) return;
    ResourceEntry* entry = audio->library->find(name);
    // The payload is read as a sound only after the type matches; a missing or different entry
    // leaves the effect silent.
    if (!entry || entry->type != ResourceSound) return;
    audio->mixer->play(&entry->payload.sound, false);
}

void battleFireEffect(const BattleAudio* audio) {
    battleSoundPlay(audio, "fire");
}

// Returns an object not yet in the world, which the caller must add or destroy, or null. The size
// passed to keepFresh covers four blocks, so another allocation here has to be added to it.
UiObject* createExplosion(World& world, int32_t side, float x, float y) {
    MemoryPool* pool = world.pool;
    // The object, its data, the texture's pixels and the particles, each with the pool's
    // header and rounding.
    world.keepFresh(static_cast<uint32_t>(sizeof(UiObject) + sizeof(Explosion) +
                                          4 * explosionTextureSize * explosionTextureSize +
                                          sizeof(Particle) * explosionParticles) +
                    4 * 32);
    UiObject* object =
        UiObject::createWith(pool, nullptr, x, y, 0, 0, 0, UiPlainKind, nullptr, explosionRender,
                             explosionFree, nullptr, sizeof(Explosion));
    if (!object) return nullptr;
    auto* e = static_cast<Explosion*>(object->data);
    e->lifetime = explosionLifetime;
    e->world = &world;
    if (!e->texture.create(pool, explosionTextureSize, explosionTextureSize)) {
        UiObject::destroy(object);
        return nullptr;
    }
    const Color fill = side == 1 ? 0x600000FFu : 0x60FF0000u;
    const Color border = side == 1 ? 0xC00000FFu : 0xC0FF0000u;
    constexpr int32_t last = explosionTextureSize - 1;
    // The corners are inclusive: the border colour covers the whole square, then the fill starts
    // at 3 and ends at last - 3, leaving a frame 3 pixels wide.
    e->texture.fillRaw(0, 0, last, last, border);
    e->texture.fillRaw(3, 3, last - 3, last - 3, fill);
    if (!e->launcher.create(pool, explosionDescription(&e->texture, x, y))) {
        UiObject::destroy(object);
        return nullptr;
    }
    return object;
}

void battleDeathEffect(World& world, const BattleAudio* audio, int32_t side, float x, float y) {
    UiObject* explosion = createExplosion(world, side, x, y);
    // An explosion the world does not accept still belongs to this function. The sound is played
    // either way.
    if (explosion && !world.add(explosion)) UiObject::destroy(explosion);
    battleSoundPlay(audio, "explosion");
}
