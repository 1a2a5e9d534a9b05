// Battle effects: the sounds of a shot and a death through the mixer when the battle has audio,
// silence without it, the explosion object's texture, its particles and its removal.

#include "battle/battle_effects.h"

#include <gtest/gtest.h>

#include "battle/world.h"
#include "battle_test_support.h"
#include "media/resource_library.h"
#include "media/sound_mixer.h"

namespace {

using namespace battletest;

// Checks what a battle's shots and deaths leave behind: voices in the mixer and explosion objects
// in the world. The first tests play whole battles with or without audio and count both; the later
// ones call the effect functions directly with missing resources, step and render a lone explosion
// through its life, and try a death in a full pool. Audio and AudibleBattle hold the memory, so
// they must stay in scope while their sounds or battle are in use.
const char* const idleLoop = "export void main() { while (1) { } }\n";

// The game's two sounds from its assets, in a library, and a mixer to play them.
struct Audio {
    // The pool works inside this vector's memory, so the vector comes first and must not be
    // resized.
    std::vector<uint8_t> region = std::vector<uint8_t>(8 << 20);
    MemoryPool pool;
    ResourceLibrary library;
    SoundMixer mixer;
    BattleAudio audio;
    Audio() {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        library.init(&pool);
        mixer.init(&pool);
        for (const char* name : {"fire", "explosion"}) {
            const std::string wav =
                readText(std::string(ORTIVEX_SOURCE_DIR) + "/assets/" + name + ".wav");
            EXPECT_TRUE(library.addSound(name, wav.data(), static_cast<int32_t>(wav.size())));
        }
        audio.library = &library;
        audio.mixer = &mixer;
    }
    // The entry is used without a null check, so the name must still be in the library.
    const Sound* sound(const char* name) { return &library.find(name)->payload.sound; }
    // A voice is recognised by the address of its sound; each match adds 1, so the same sound on
    // two voices counts twice.
    int playing(const char* name) {
        int n = 0;
        for (const MixerVoice& v : mixer.voices) n += v.sound.load() == sound(name);
        return n;
    }
};

// The owner is declared before the battle because the battle is created in the owner's pool; the
// destructor destroys the battle while that pool still exists.
struct AudibleBattle {
    BattleOwner owner;
    Battle battle;
    AudibleBattle(const ProgramRecord& a, const ProgramRecord& b, BattleAudio* audio) {
        EXPECT_TRUE(battle.create(&owner.pool, audio, nullptr));
        EXPECT_TRUE(battle.start(a, b));
    }
    ~AudibleBattle() { battle.destroy(); }
};

// Nothing labels an explosion, so it is picked out by its shape: no update function, zero width
// and z 0. Empty slots add nothing.
int explosions(const Battle& b) {
    int n = 0;
    for (int32_t s = 0; s < b.world.slotCount; ++s) {
        const UiObject* o = b.world.slots[s].object;
        n += o && o->update == nullptr && o->width == 0 && o->z == 0;
    }
    return n;
}

TEST(BattleEffects, ShotAndDeathAreHeard) {
    Audio audio;
    RecordPtr gun = sourceRecord(program("export void main() { Fire(); }\n"));
    RecordPtr target = sourceRecord(program("export void main() { MoveDown(); }\n"));
    AudibleBattle b(*gun, *target, &audio.audio);
    // One advance is enough for the shot to be heard, while the target is still alive and no
    // explosion sounds.
    b.battle.advance(50);
    EXPECT_EQ(audio.playing("fire"), 1);
    EXPECT_EQ(audio.playing("explosion"), 0);
    while (!b.battle.finished) b.battle.advance(50);
    EXPECT_EQ(b.battle.result, BattleSide1);
    EXPECT_EQ(audio.playing("explosion"), 1);
    EXPECT_EQ(explosions(b.battle), 1);
}

TEST(BattleEffects, WithoutAudioSilentButStillExploding) {
    Audio audio;  // a mixer nobody gives to the battle
    RecordPtr gun = sourceRecord(program("export void main() { Fire(); }\n"));
    RecordPtr target = sourceRecord(program("export void main() { MoveDown(); }\n"));
    AudibleBattle b(*gun, *target, nullptr);
    while (!b.battle.finished) b.battle.advance(50);
    EXPECT_EQ(audio.mixer.activeVoices(), 0);
    EXPECT_EQ(explosions(b.battle), 1);
}

TEST(BattleEffects, BothDyingGiveTwoExplosionsAndTwoSounds) {
    Audio audio;
    RecordPtr idle = sourceRecord(program(idleLoop));
    AudibleBattle b(*idle, *idle, &audio.audio);
    b.battle.advance(50);
    // The idle programs never move, so the test places unit 2 by hand; the next advance must kill
    // both units and end in a tie.
    b.battle.unit2->x = 60;
    b.battle.unit2->y = 30;
    b.battle.advance(50);
    EXPECT_EQ(b.battle.result, BattleTie);
    EXPECT_EQ(explosions(b.battle), 2);
    EXPECT_EQ(audio.playing("explosion"), 2);
}

TEST(BattleEffects, MissingOrWrongResourcesPlayNothing) {
    Audio audio;
    // An entry of another type under a sound's name: the lookup succeeds, but there is no sound to
    // play. "fire" is removed instead, which covers the missing name.
    ResourceEntry block;
    block.type = ResourceBlock;
    audio.library.remove("fire");
    ASSERT_TRUE(audio.library.add("explosion", block));
    battleFireEffect(&audio.audio);
    battleSoundPlay(&audio.audio, "explosion");
    battleSoundPlay(&audio.audio, "nothing");
    EXPECT_EQ(audio.mixer.activeVoices(), 0);
    // Audio with a library but no mixer, and then no audio at all: these two calls pass simply by
    // returning.
    BattleAudio noMixer;
    noMixer.library = &audio.library;
    battleSoundPlay(&noMixer, "fire");
    battleSoundPlay(nullptr, "fire");
}

TEST(BattleEffects, ExplosionEmitsAtOnceAndGoesAfterThreeSeconds) {
    std::vector<uint8_t> region(4 << 20);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    World world;
    ASSERT_TRUE(world.create(&pool));
    UiObject* e = createExplosion(world, 2, 100, 200);
    ASSERT_NE(e, nullptr);
    auto* x = static_cast<Explosion*>(e->data);
    // The probes lie on both sides of the frame's edge: columns 2 and 29 have the denser alpha C0,
    // while 3 and 28 belong to the inside with 60.
    EXPECT_EQ(x->texture.pixel(0, 0), 0xC0FF0000u);
    EXPECT_EQ(x->texture.pixel(2, 31), 0xC0FF0000u);
    EXPECT_EQ(x->texture.pixel(3, 3), 0x60FF0000u);
    EXPECT_EQ(x->texture.pixel(28, 28), 0x60FF0000u);
    EXPECT_EQ(x->texture.pixel(29, 28), 0xC0FF0000u);
    // The two masks are or-ed, so zero proves that both are empty.
    EXPECT_EQ(e->categoryMask | e->impactMask, 0u);
    ASSERT_TRUE(world.add(e));
    world.step(50);

    Surface surface;
    ASSERT_TRUE(surface.create(&pool, 768, 768));
    world.render(surface, 20);
    // All 32 particles must come out in the first 20 ms of rendering.
    EXPECT_EQ(x->launcher.emitted, 32);
    EXPECT_EQ(x->launcher.liveCount, 32);
    // With the render above this makes 150 x 20 = 3000 ms. Rendering is what ages the explosion;
    // the world step before it added nothing.
    for (int k = 1; k < 150; ++k) world.render(surface, 20);
    EXPECT_EQ(x->age, 3000);
    world.step(50);
    EXPECT_EQ(world.liveCount, 1) << "not past 3000 ms yet";
    // The age becomes 3020 here, and the step after it removes the object. Exactly 3000 was still
    // allowed to stay.
    world.render(surface, 20);
    world.step(50);
    EXPECT_EQ(world.liveCount, 0);
    // Once the world has given back its memory, the surface's pixels are the one block still in
    // use, so a leaked explosion would show in the count.
    world.release();
    EXPECT_EQ(pool.liveCount, 1u) << "only the surface is left";
}

TEST(BattleEffects, ExplosionLeftOutWhenThePoolIsFull) {
    std::vector<uint8_t> region(1 << 20);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    World world;
    ASSERT_TRUE(world.create(&pool));
    // Fill what is left of the pool.
    while (pool.allocate(256) != nullptr) {
    }
    // The explosion can't be allocated now. The effect must give up without queuing a half-made
    // object in the world or damaging the pool's bookkeeping.
    battleDeathEffect(world, nullptr, 1, 50, 50);
    EXPECT_EQ(world.pendingCount, 0);
    EXPECT_TRUE(pool.consistent());
}

}  // namespace
