// The SDL window: creation, the presentation of the render surface and the message pump.
//
// Presentation is split between two threads. The frame thread's present step copies the
// render surface into the hand-over's free buffer and hands it over, replacing a frame the
// main thread has not taken yet, and wakes the main thread with an event of its own. The main
// thread, which owns every SDL object, waits for window events or that wake-up, uploads the
// newest frame into the streaming texture, exchanging red and blue when the texture had to take
// blue, green, red, alpha, and draws it stretched with linear filtering to the presented size.
//
// Pacing ("window.vsync", true by default): the renderer presents in step with the display
// where it can (vsync), and the frame thread then waits until its last frame was taken, so the
// display sets the rate; a renderer without it (SDL's software renderer has no real vsync)
// gets the frame clock at the display's refresh rate. With vsync off the frame thread runs
// unlimited, as benchmarks want.

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/frame_handover.h"
#include "platform/open_url.h"
#include "platform/sdl_backend.h"

namespace {

bool preferSwapped = false;  // tests: skip the first texture format

// The frame thread waits this long at most for the main thread to take a frame (a window that
// is being moved or is hidden may not show frames for a while).
constexpr uint64_t kAwaitDisplayMicroseconds = 100000;

class SdlPresenter final : public Presenter {
public:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool swap = false;  // the texture takes blue, green, red, alpha
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    FramePacing framePacing;

    FrameHandover handover;                   // the frames handed over
    std::atomic<uint32_t> wakeEvent{0};       // the event type that wakes the main thread
    std::atomic<uint32_t> presentedWidth{0};  // destination rectangle
    std::atomic<uint32_t> presentedHeight{0};
    std::atomic<bool> textureStale{false};  // a resize asks for the texture again
    bool shown = false;                     // the texture holds a frame
    bool unchanged = false;                 // frame thread: the last present showed nothing new

    FramePacing pacing() const override { return framePacing; }
    bool lastFrameUnchanged() const override { return unchanged; }

    void present(const Surface& surface) override {
        if (surface.width != surfaceWidth || surface.height != surfaceHeight) return;
        if (handover.pixels() != static_cast<size_t>(surfaceWidth) * surfaceHeight) return;
        // A frame like the one handed over last is not shown again: a page at rest then costs
        // neither the upload nor the renderer's drawing. A resize needs a frame all the same.
        const uint32_t* last = handover.newest();
        if (last != nullptr && !textureStale.load(std::memory_order_acquire) &&
            std::memcmp(last, surface.pixels, handover.pixels() * sizeof(uint32_t)) == 0) {
            unchanged = true;
            return;
        }
        unchanged = false;
        std::memcpy(handover.fillBuffer(), surface.pixels, handover.pixels() * sizeof(uint32_t));
        // One wake-up per frame the main thread has not seen; a replaced frame needs none.
        if (handover.handOver()) {
            const uint32_t type = wakeEvent.load(std::memory_order_relaxed);
            if (type != 0) {
                SDL_Event wake{};
                wake.type = type;
                SDL_PushEvent(&wake);
            }
        }
    }

    void awaitDisplay() override { handover.waitUntilTaken(kAwaitDisplayMicroseconds); }

    void resize(uint32_t width, uint32_t height) override {
        presentedWidth.store(width, std::memory_order_relaxed);
        presentedHeight.store(height, std::memory_order_relaxed);
        textureStale.store(true, std::memory_order_release);
    }

    // The two-format rule: red, green, blue, alpha first, else blue, green, red, alpha with
    // the swap; neither leaves no texture and frames go undrawn until the next resize.
    bool createTexture() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        texture = nullptr;
        if (!preferSwapped) {
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                        SDL_TEXTUREACCESS_STREAMING, surfaceWidth, surfaceHeight);
        }
        swap = false;
        if (texture == nullptr) {
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32,
                                        SDL_TEXTUREACCESS_STREAMING, surfaceWidth, surfaceHeight);
            swap = true;
        }
        if (texture == nullptr) return false;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);  // alpha is ignored on screen
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        shown = false;
        return true;
    }

    void uploadFrame(const uint32_t* frame) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        for (int32_t y = 0; y < surfaceHeight; ++y) {
            const uint32_t* from = frame + static_cast<size_t>(y) * surfaceWidth;
            uint32_t* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                       static_cast<ptrdiff_t>(y) * pitch);
            if (!swap) {
                std::memcpy(to, from, static_cast<size_t>(surfaceWidth) * 4);
                continue;
            }
            for (int32_t x = 0; x < surfaceWidth; ++x) {
                uint32_t v = from[x];
                to[x] = ((v << 16) & 0xFFFFFFu) | ((v >> 16) & 0xFFu) | (v & 0xFF00FF00u);
            }
        }
        SDL_UnlockTexture(texture);
        shown = true;
    }

    // Main thread: takes a handed-over frame and draws it; returns true when it drew.
    bool showLatest(bool exposed) {
        if (textureStale.exchange(false, std::memory_order_acquire)) {
            createTexture();
            exposed = true;
        }
        const uint32_t* frame = handover.take();
        if (frame != nullptr && texture != nullptr) uploadFrame(frame);
        if (frame == nullptr && !exposed) return false;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (texture != nullptr && shown) {
            SDL_Rect target{0, 0, static_cast<int>(presentedWidth.load(std::memory_order_relaxed)),
                            static_cast<int>(presentedHeight.load(std::memory_order_relaxed))};
            SDL_RenderCopy(renderer, texture, nullptr, &target);
        }
        SDL_RenderPresent(renderer);
        return true;
    }
};

SdlPresenter thePresenter;
bool videoOpen = false;

void failure(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "error", text, nullptr);
}

// Client coordinates into the unsigned 16-bit words of a message; a captured cursor outside
// the window counts as being on its edge.
uint64_t clientPosition(int32_t x, int32_t y) {
    auto clamp = [](int32_t v) {
        return static_cast<uint32_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    };
    return packWords(clamp(x), clamp(y));
}

void queueKey(InputQueue& queue, const SDL_KeyboardEvent& key) {
    int32_t code = sdlVirtualKey(key.keysym.sym);
    const uint64_t shift = (key.keysym.mod & KMOD_SHIFT) != 0 ? 1u : 0u;
    if (code != 0) queue.push(MessageKeyDown, shift, static_cast<uint64_t>(code));
    // The keys whose character the text input never reports: they type as control bytes,
    // the way the edit box expects a backspace.
    switch (key.keysym.sym) {
        case SDLK_BACKSPACE:
            queue.push(MessageCharacter, 0, 8);
            break;
        case SDLK_TAB:
            queue.push(MessageCharacter, 0, 9);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            queue.push(MessageCharacter, 0, 13);
            break;
        case SDLK_ESCAPE:
            queue.push(MessageCharacter, 0, 27);
            break;
        default:
            break;
    }
}

void queueText(InputQueue& queue, const char* text) {
    // The game's texts are single bytes of the font's character set; characters outside
    // printable ASCII have no byte there and are not typed.
    for (const char* p = text; *p != 0; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) queue.push(MessageCharacter, 0, c);
    }
}

uint32_t buttonMessage(uint8_t button, bool down) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return down ? MessageLeftDown : MessageLeftUp;
        case SDL_BUTTON_RIGHT:
            return down ? MessageRightDown : MessageRightUp;
        case SDL_BUTTON_MIDDLE:
            return down ? MessageMiddleDown : MessageMiddleUp;
        default:
            return 0;
    }
}

// Returns false for the event that closes the window.
bool queueEvent(InputQueue& queue, const SDL_Event& e, bool& exposed) {
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return false;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    queue.push(MessageSize,
                               packWords(static_cast<uint32_t>(e.window.data1),
                                         static_cast<uint32_t>(e.window.data2)),
                               0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    queue.push(MessageSetFocus, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    queue.push(MessageKillFocus, 0, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    exposed = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION:
            queue.push(MessageMouseMove, clientPosition(e.motion.x, e.motion.y),
                       (e.motion.state & SDL_BUTTON_LMASK) != 0 ? kLeftButtonHeld : 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint32_t message = buttonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
            if (message != 0) queue.push(message, clientPosition(e.button.x, e.button.y), 0);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int32_t notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) break;
            int32_t delta = notches * 120;
            if (delta > 32767) delta = 32767;
            if (delta < -32768) delta = -32768;
            queue.push(MessageWheel, clientPosition(e.wheel.mouseX, e.wheel.mouseY),
                       packWords(0, static_cast<uint32_t>(static_cast<uint16_t>(delta))));
            break;
        }
        case SDL_KEYDOWN:
            queueKey(queue, e.key);
            break;
        case SDL_TEXTINPUT:
            queueText(queue, e.text.text);
            break;
        case SDL_DROPFILE:
            SDL_free(e.drop.file);
            queue.push(MessageDroppedFiles, 0, 0);
            break;
        default:
            break;
    }
    return true;
}

// The display's rate, and whether the renderer really presents in step with it: SDL's software
// renderer reports vsync but does not wait for the display.
FramePacing sdlDisplayPacing(SDL_Window* window, SDL_Renderer* renderer) {
    SDL_DisplayMode mode{};
    int rate = 0;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0) rate = mode.refresh_rate;
    if (rate <= 0 && SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0) {
        rate = mode.refresh_rate;
    }
    FramePacing pacing;
    pacing.period = framePeriodMicroseconds(rate > 0 ? static_cast<uint32_t>(rate) : 0);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        pacing.showsAtDisplayRate = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                                    (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    }
    return pacing;
}

bool openWithSdl(const char* url) {
    return SDL_OpenURL(url) == 0;
}

}  // namespace

bool sdlOpenDisplay() {
    if (videoOpen) return true;
    // SDL falls back to a video driver without a screen when it finds no display; such a
    // driver counts only when it was asked for by name.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool named = asked != nullptr && asked[0] != 0;
    if (!named && SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A window of the game is not a reason to stop the desktop's screen saver.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    bool screenless = driver == nullptr || SDL_strcmp(driver, "offscreen") == 0 ||
                      SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "evdev") == 0;
    if (screenless && !named) {
        SDL_Quit();
        return false;
    }
    videoOpen = true;
    return true;
}

Presenter* sdlCreateWindow(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth,
                           int32_t windowHeight, bool vsync) {
    SdlPresenter& p = thePresenter;
    p.window = SDL_CreateWindow("Ortivex", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                windowWidth, windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (p.window == nullptr) {
        failure("create window failed");
        return nullptr;
    }
    p.renderer = vsync ? SDL_CreateRenderer(p.window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (p.renderer == nullptr) p.renderer = SDL_CreateRenderer(p.window, -1, 0);
    if (p.renderer == nullptr) {
        failure("could not create render target");
        return nullptr;
    }
    p.framePacing = vsync ? sdlDisplayPacing(p.window, p.renderer) : FramePacing{};
    p.surfaceWidth = surfaceWidth;
    p.surfaceHeight = surfaceHeight;
    p.handover.reset(static_cast<size_t>(surfaceWidth) * static_cast<size_t>(surfaceHeight));
    const Uint32 wake = SDL_RegisterEvents(1);
    p.wakeEvent.store(wake == static_cast<Uint32>(-1) ? 0 : wake);
    if (!p.createTexture()) return nullptr;
    // The client area may come out another size than asked (a tiling desktop); the first
    // resize message then tells the frame loop.
    p.presentedWidth.store(static_cast<uint32_t>(windowWidth));
    p.presentedHeight.store(static_cast<uint32_t>(windowHeight));
    SDL_StartTextInput();
    return &p;
}

void sdlInstallOpenUrl() {
    setOpenUrlHandler(openWithSdl);
}

void sdlPumpMessages(InputQueue& queue) {
    SdlPresenter& p = thePresenter;
    for (;;) {
        bool exposed = false;
        SDL_Event e;
        // Sleeps until window input or a frame handed over wakes it (or a tenth of a second).
        if (SDL_WaitEventTimeout(&e, 100) != 0) {
            do {
                if (e.type == p.wakeEvent.load(std::memory_order_relaxed)) continue;
                if (!queueEvent(queue, e, exposed)) return;
            } while (SDL_PollEvent(&e));
        }
        if (p.renderer != nullptr) p.showLatest(exposed);
    }
}

void sdlPreferSwappedFormat(bool swapped) {
    preferSwapped = swapped;
}

void sdlClose() {
    sdlCloseSound();
    SdlPresenter& p = thePresenter;
    if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
    if (p.renderer != nullptr) SDL_DestroyRenderer(p.renderer);
    if (p.window != nullptr) SDL_DestroyWindow(p.window);
    p.texture = nullptr;
    p.renderer = nullptr;
    p.window = nullptr;
    p.handover.reset(0);
    p.textureStale.store(false);
    SDL_Quit();
    videoOpen = false;
}
