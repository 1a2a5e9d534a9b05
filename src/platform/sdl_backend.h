#pragma once
// The SDL backend: the game's window, its presentation, the window event pump and the audio
// device. Only the game executable links it. This header names no SDL type, so the entry in
// src/app sees the backend only through these calls.
//
// Threads: every call here is made on the main thread, which SDL needs for the window and its
// events. The frame thread reaches the backend only through the Presenter (present, resize,
// awaitDisplay), which hands each frame over through a FrameHandover (see sdl_window.cpp); the
// audio device's callback runs on SDL's audio thread and reads the SoundRing.

#include <cstdint>

#include "platform/frame_loop.h"
#include "platform/input_queue.h"
#include "platform/sound_output.h"

// Starts SDL's video. False when there is no display to open a window on.
bool sdlOpenDisplay();

// Creates the window titled "Ortivex" with a client area of windowWidth x windowHeight,
// resizable, and the presentation of a surfaceWidth x surfaceHeight surface: one streaming
// texture, scaled with linear filtering. With vsync the frames are paced to the display (its
// vsync where the renderer has it, else the frame clock at its refresh rate); without, the
// frame loop runs unlimited. Null after an error message box when that fails.
Presenter* sdlCreateWindow(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth,
                           int32_t windowHeight, bool vsync = true);

// Opens the default audio device (16-bit stereo, 44,100 Hz) playing the ring in a loop, after
// clearing it to silence. False, with a line on standard output, when there is no device: the
// game then runs without sound.
bool sdlOpenSound(SoundRing& ring);

// Stops the audio device (nothing when none is open).
void sdlCloseSound();

// Installs SDL's way of opening a page in the default browser as the open-url handler.
void sdlInstallOpenUrl();

// The message pump: writes window input into the queue and shows the newest frame the frame
// thread handed over; it sleeps until input or a new frame arrives. Returns when the window is
// closed; the caller then ends the process.
void sdlPumpMessages(InputQueue& queue);

// Stops the audio device and closes the window before the process ends.
void sdlClose();

// Makes the presentation take its second texture format (blue, green, red, alpha, with red and
// blue exchanged on upload) as if the first were refused; for tests of that path.
void sdlPreferSwappedFormat(bool swapped);

// The virtual key number of an SDL key code, 0 for a key the game has no number for.
int32_t sdlVirtualKey(int32_t keyCode);
