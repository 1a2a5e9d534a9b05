// Particle emission, integration and drawing.

#include "media/particle_launcher.h"

#include "graphics/texture_draw.h"
#include "runtime/byte_utils.h"
#include "runtime/math_functions.h"
#include "runtime/random_state.h"

namespace {

constexpr int32_t kSubStep = 16;  // ms; longer steps make drag and acceleration visibly coarse
constexpr double kDegreesPerRadian = 57.29577951308232;

// The random fractions one emission needs, in the order they are drawn.
enum Draw { SpawnAngle, Direction, Speed, Size, Rotation, Alpha, Red, Green, Blue, DrawCount };

// Each emission advances the global random state once; the fractions are fixed linear maps of
// its top 24 bits modulo 2^24, with odd multipliers so that each map is a permutation.
constexpr uint32_t kMultiplier[DrawCount] = {0x000001, 0x5DEECD, 0x2545F5, 0x9E3779, 0x7FEB35,
                                             0x846CA7, 0xC2B2AF, 0x27D4EB, 0x165667};
constexpr uint32_t kOffset[DrawCount] = {0x000000, 0x3C6EF3, 0xA54FF5, 0x1F83D9, 0x5BE0CD,
                                         0x6A09E7, 0xBB67AE, 0x510E52, 0x9B0568};

struct Fractions {
    float value[DrawCount];
    explicit Fractions(uint64_t state) {
        uint32_t bits = static_cast<uint32_t>(state >> 7) & 0xFFFFFFu;
        for (int i = 0; i < DrawCount; ++i) {
            uint32_t mapped = (bits * kMultiplier[i] + kOffset[i]) & 0xFFFFFFu;
            value[i] = static_cast<float>(mapped) / 16777215.0f;
        }
    }
    // base plus a uniform value in [-spread, spread]
    float spread(Draw d, float base, float spread) const {
        return base + (2.0f * value[d] - 1.0f) * spread;
    }
    // a uniform value between a and b
    float between(Draw d, float a, float b) const { return b + value[d] * (a - b); }
};

float atLeastZero(float v) {
    return v < 0 ? 0 : v;
}

// Reduces an angle in degrees to [0, 360).
float reduceDegrees(float angle) {
    double turns = static_cast<double>(angle) / 360.0;
    int64_t whole = static_cast<int64_t>(turns);
    if (static_cast<double>(whole) > turns) --whole;
    return static_cast<float>(static_cast<double>(angle) - 360.0 * static_cast<double>(whole));
}

void integrate(Particle& p, int32_t ms) {
    float s = static_cast<float>(ms) / 1000.0f;
    p.velocityX += p.accelerationX * s;
    p.velocityY += p.accelerationY * s;
    p.velocityZ += p.accelerationZ * s;
    p.velocityX -= p.velocityX * p.drag * s;
    p.velocityY -= p.velocityY * p.drag * s;
    p.velocityZ -= p.velocityZ * p.drag * s;
    p.alpha += p.alphaRate * s;
    p.size += p.sizeRate * s;
    p.rotation += p.rotationSpeed * s;
    p.x += p.velocityX * s;
    p.y += p.velocityY * s;
    p.z += p.velocityZ * s;
}

// Half the side of a box that holds the particle's sprite drawn plain or scaled and turned.
float spriteReach(const Particle& p) {
    if (p.texture == nullptr) return 1;
    int32_t side = p.texture->width > p.texture->height ? p.texture->width : p.texture->height;
    return static_cast<float>(side) * p.size * 0.5f + 2.0f;
}

// A pixel coordinate for a position; far-away and broken positions land off every surface.
int32_t pixelOf(float v) {
    if (!(v > -1.0e9f)) return -1000000000;
    if (v > 1.0e9f) return 1000000000;
    int32_t whole = static_cast<int32_t>(v);
    return static_cast<float>(whole) > v ? whole - 1 : whole;
}

}  // namespace

bool ParticleLauncher::create(MemoryPool* owner, const LauncherDescription& from) {
    if (owner == nullptr || from.slots <= 0) return false;
    Particle* block = owner->allocateArray<Particle>(static_cast<uint32_t>(from.slots));
    if (block == nullptr) return false;
    fillBytes(block, 0, static_cast<int32_t>(sizeof(Particle)) * from.slots);
    description = from;
    pool = owner;
    slots = block;
    time = 0;
    emitted = 0;
    liveCount = 0;
    boxLeft = boxTop = boxRight = boxBottom = 0;
    return true;
}

void ParticleLauncher::release() {
    if (pool != nullptr && slots != nullptr) pool->free(slots);
    slots = nullptr;
    liveCount = 0;
}

void ParticleLauncher::stepParticle(Particle& particle, int32_t t) {
    if (particle.life < t) {
        particle.life = 0;
        return;
    }
    particle.life -= t;
    particle.age += t;
    int32_t rest = t;
    while (rest > kSubStep) {
        integrate(particle, kSubStep);
        rest -= kSubStep;
    }
    integrate(particle, rest);
    if (description.updateHook != nullptr) description.updateHook(this, &particle, rest);
    particle.size = atLeastZero(particle.size);
    particle.alpha = atLeastZero(particle.alpha);
    particle.red = atLeastZero(particle.red);
    particle.green = atLeastZero(particle.green);
    particle.blue = atLeastZero(particle.blue);
}

namespace {

// Emits one particle into the first free slot and steps it by t; false when no slot is free.
bool emit(ParticleLauncher& launcher, int32_t t) {
    const LauncherDescription& d = launcher.description;
    Particle* p = nullptr;
    for (int32_t i = 0; i < d.slots; ++i) {
        if (launcher.slots[i].life <= 0) {
            p = &launcher.slots[i];
            break;
        }
    }
    if (p == nullptr) return false;
    fillBytes(p, 0, static_cast<int32_t>(sizeof(Particle)));
    Fractions f(randomNext());

    float spawn = f.value[SpawnAngle] * 360.0f;
    p->x = d.x + d.spawnRadius * degreeCosine(spawn);
    p->y = d.y + d.spawnRadius * degreeSine(spawn);
    p->z = d.z;
    float base =
        static_cast<float>(arctangentOfQuotient(d.directionY, d.directionX) * kDegreesPerRadian);
    float angle = reduceDegrees(f.spread(Direction, base, d.directionSpread));
    float speed = d.baseSpeed + f.between(Speed, d.speedA, d.speedB);
    p->velocityX = degreeCosine(angle) * speed;
    p->velocityY = degreeSine(angle) * speed;
    p->velocityZ = 0;
    p->size = atLeastZero(d.baseSize + f.between(Size, d.sizeA, d.sizeB));
    p->rotationSpeed = atLeastZero(f.spread(Rotation, d.rotationSpeed, d.rotationSpread));
    p->alpha = atLeastZero(f.spread(Alpha, d.alphaFactor, d.alphaSpread));
    p->red = atLeastZero(f.spread(Red, d.redFactor, d.redSpread));
    p->green = atLeastZero(f.spread(Green, d.greenFactor, d.greenSpread));
    p->blue = atLeastZero(f.spread(Blue, d.blueFactor, d.blueSpread));
    p->sizeRate = d.sizeRate;
    p->alphaRate = d.alphaRate;
    p->accelerationX = d.accelerationX;
    p->accelerationY = d.accelerationY;
    p->accelerationZ = d.accelerationZ;
    p->drag = d.drag;
    p->life = d.lifetime;
    p->texture = d.texture;
    if (d.initHook != nullptr) d.initHook(&launcher, p);
    launcher.stepParticle(*p, t);
    ++launcher.emitted;
    --launcher.description.emitCount;
    return true;
}

}  // namespace

void ParticleLauncher::update(int32_t t) {
    if (slots == nullptr) return;
    LauncherDescription& d = description;
    for (int32_t i = 0; i < d.slots; ++i) {
        if (slots[i].life > 0) stepParticle(slots[i], t);
    }
    if (d.emitInterval > 0) {
        // One emission per multiple of the interval passed in (time, time + t]; each particle
        // has already lived from its own moment to the end of this update.
        int64_t interval = d.emitInterval;
        int64_t end = time + t;
        for (int64_t m = time / interval + 1; m <= end / interval && d.emitCount > 0; ++m) {
            if (!emit(*this, static_cast<int32_t>(end - m * interval))) break;
        }
    } else {
        for (int32_t k = 0; k < d.slots && d.emitCount > 0; ++k) {
            if (!emit(*this, t)) break;
        }
    }
    time += t;

    liveCount = 0;
    for (int32_t i = 0; i < d.slots; ++i) {
        const Particle& p = slots[i];
        if (p.life <= 0) continue;
        float reach = spriteReach(p);
        if (liveCount == 0 || p.x - reach < boxLeft) boxLeft = p.x - reach;
        if (liveCount == 0 || p.x + reach > boxRight) boxRight = p.x + reach;
        if (liveCount == 0 || p.y - reach < boxTop) boxTop = p.y - reach;
        if (liveCount == 0 || p.y + reach > boxBottom) boxBottom = p.y + reach;
        ++liveCount;
    }
}

void ParticleLauncher::render(Surface& surface, int32_t t) {
    update(t);
    if (liveCount == 0 || surface.empty()) return;
    if (boxRight < 0 || boxBottom < 0 || boxLeft > static_cast<float>(surface.width - 1) ||
        boxTop > static_cast<float>(surface.height - 1)) {
        return;
    }
    for (int32_t i = 0; i < description.slots; ++i) {
        const Particle& p = slots[i];
        // A particle faded to nothing keeps moving but leaves no pixel.
        if (p.life <= 0 || p.size == 0 || p.alpha == 0 || p.texture == nullptr) continue;
        ColorTransform factors{p.red, p.green, p.blue, p.alpha};
        bool plain = p.red == 1 && p.green == 1 && p.blue == 1 && p.alpha == 1;
        const ColorTransform* transform = plain ? nullptr : &factors;
        int32_t cx = pixelOf(p.x);
        int32_t cy = pixelOf(p.y);
        if (p.size == 1 && p.rotation == 0) {
            drawTexture(surface, *p.texture, cx, cy, 4, transform);
        } else {
            drawRotated(surface, *p.texture, cx, cy, transform, p.size, p.rotation);
        }
    }
}
