#pragma once
// What the battle page writes beside and over its view: the inspector of each side at the
// shown moment (tile, painted tiles, shots, whether its program runs, waits or halted and why,
// the budget it used in the last second) and the end-of-battle panel (how the battle ended in
// the text table's words, when, the painted tiles, shots and hits of both sides).

#include <cstdint>

#include "battle/battle.h"
#include "graphics/font_module.h"
#include "game/halt_source.h"
#include "graphics/surface.h"
#include "text/json.h"

// The state words of a side's program, text-table keys.
enum SideProgramState : int32_t {
    SideRunning = 0,  // "battle.running"
    SidePaused = 1,   // "battle.paused": the second a move or Fire() costs
    SideBlocked = 2,  // "battle.blocked": its main thread waits or was stopped by the host
    SideHalted = 3,   // "battle.halted": a runtime error stopped it
    SideDead = 4,     // "battle.dead"
};
SideProgramState sideProgramState(const Battle& battle, int32_t side);

// The first line of the end panel: how the battle ended ("" while it has not).
void battleEndWords(const JsonDocument& language, const Battle& battle, char* out, int32_t size);

// The inspector of side at (x, y): two lines, a third for a halted program's error in the
// machine's words, and a fourth with the failing line's text when place knows it (then the
// error names FILE:LINE instead of the code offset); returns the height drawn. Every line is
// cut with "..." to width.
int32_t drawSideInspector(Surface& surface, const FontModule* font, const JsonDocument& language,
                          const Battle& battle, int32_t side, int32_t x, int32_t y, int32_t width,
                          const HaltSource* place = nullptr);

// The end panel over the view whose top-left corner is (x, y) and side viewSide.
void drawEndPanel(Surface& surface, const FontModule* font, const JsonDocument& language,
                  const Battle& battle, int32_t x, int32_t y, int32_t viewSide);
