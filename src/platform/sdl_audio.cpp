// The SDL audio device: 16-bit stereo at 44,100 Hz, whose callback plays the sound ring in a
// loop. Reading the ring moves its play position, which the sound thread follows.

#include <SDL.h>

#include <cstdio>

#include "platform/sdl_backend.h"

namespace {

SDL_AudioDeviceID device = 0;

void playRing(void* user, Uint8* stream, int length) {
    static_cast<SoundRing*>(user)->consume(stream, length);
}

void noSound(const char* reason) {
    std::printf("no audio device (%s): playing without sound\n", reason);
    std::fflush(stdout);
}

}  // namespace

bool sdlOpenSound(SoundRing& ring) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        noSound(SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kSoundRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = kSoundChannels;
    // 512 frames (11.6 ms) per callback: the play position moves in steps well below the ring's
    // 160 ms, so the sound thread's 10 ms passes always find room to write.
    wanted.samples = 512;
    wanted.callback = playRing;
    wanted.userdata = &ring;
    SDL_AudioSpec got{};
    ring.clear();
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device == 0) {
        noSound(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device, 0);  // start looping playback of the silent ring
    return true;
}

void sdlCloseSound() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
}
