#pragma once
// The battle page's timeline: a bar under the battle view over the whole 256 seconds of a
// battle, with a mark for every shot of each side in its colour (side 1 in the upper half,
// side 2 in the lower), a tall mark for a unit's death, a line where the battle ended and the
// shown position. A press or a drag on it shows the battle at that moment, paused.

#include <cstdint>

#include "game/battle_replay.h"
#include "runtime/memory_pool.h"
#include "ui/ui_object.h"

// World steps the timeline spans: a full battle.
constexpr int32_t kTimelineSteps = battleDuration / static_cast<int32_t>(battleStep);

struct BattleTimelineData {
    BattleReplay* replay = nullptr;
    int32_t dragging = 0;
};

// The bar at (x, y) of the parent, size width x height; null on exhaustion.
UiObject* createBattleTimeline(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y,
                               int32_t width, int32_t height, BattleReplay* replay);
BattleTimelineData* battleTimelineData(UiObject* timeline);
// The step a pixel column (0 ... width - 1) of the bar stands for, and back.
int32_t timelineStepAt(int32_t width, int32_t column);
int32_t timelineColumnOf(int32_t width, int32_t step);
