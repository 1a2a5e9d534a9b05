// The timeline: its drawing from the replay's whole-battle log, and seeking by press and drag.

#include "game/battle_timeline.h"

#include <new>

#include "graphics/draw.h"

namespace {

constexpr Color kBarColor = 0xFF202020;
constexpr Color kPlayedColor = 0xFF484848;
constexpr Color kAfterEndColor = 0xFF101010;
constexpr Color kBorderColor = 0xFF808080;
constexpr Color kEndColor = 0xFFFFFFFF;
constexpr Color kPositionColor = 0xFF00FFFF;
constexpr Color kHaltColor = 0xFF00C0FF;

BattleTimelineData* dataOf(UiObject* o) {
    return static_cast<BattleTimelineData*>(o->data);
}

Color colorOfSide(int32_t side) {
    return side == 1 ? sideColor1 : sideColor2;
}

// Later fills cover earlier ones: the bar, the played part, the part after the end, the events,
// then the end and position marks. Columns come from the fixed scale of kTimelineSteps, not from
// the battle's own length, so a short battle ends partway along the bar.
void renderTimeline(Surface& s, UiObject* o, uint32_t) {
    const BattleTimelineData* d = dataOf(o);
    const UiPoint at = o->absolutePosition();
    const int32_t x = uiToInt(at.x);
    const int32_t y = uiToInt(at.y);
    const int32_t w = uiToInt(o->width);
    const int32_t h = uiToInt(o->height);
    fillRect(s, x, y, x + w - 1, y + h - 1, kBarColor);
    const BattleReplay* r = d->replay;
    if (r && r->ready) {
        const int32_t end = x + timelineColumnOf(w, r->lastStep);
        const int32_t now = x + timelineColumnOf(w, replayPosition(*r));
        if (now > x) fillRect(s, x, y, now, y + h - 1, kPlayedColor);
        if (end < x + w - 1) fillRect(s, end + 1, y, x + w - 1, y + h - 1, kAfterEndColor);
        const int32_t half = h / 2;
        for (int32_t k = 0; k < r->whole.count; ++k) {
            const BattleEvent& e = r->whole.events[k];
            const int32_t cx = x + timelineColumnOf(w, e.step);
            if (e.kind == BattleEventShot) {
                // Side 1's shots use the upper half and side 2's the lower. With h = 20, half is
                // 10, and the marks cover y + 2 to y + 8 and y + 11 to y + 17.
                const int32_t top = e.side == 1 ? y + 2 : y + half + 1;
                fillRect(s, cx, top, cx, top + half - 4, colorOfSide(e.side));
            } else if (e.kind == BattleEventHalt) {
                fillRect(s, cx - 1, y + half - 2, cx + 1, y + half + 2, kHaltColor);
            } else {
                // A death: the dead side's colour over the whole height.
                fillRect(s, cx - 1, y, cx + 1, y + h - 1, colorOfSide(e.side));
            }
        }
        fillRect(s, end, y, end, y + h - 1, kEndColor);
        // Three pixels wide and three pixels beyond the bar at top and bottom, so the position
        // stays visible among the event marks.
        fillRect(s, now - 1, y - 3, now + 1, y + h + 2, kPositionColor);
    }
    frameRect(s, x, y, x + w - 1, y + h - 1, 1, kBorderColor);
}

void seekAt(UiObject* o, float cursorX) {
    BattleTimelineData* d = dataOf(o);
    if (!d->replay || !d->replay->ready) return;
    const int32_t column = uiToInt(cursorX - o->absolutePosition().x);
    // Paused before seeking, so playback does not run on from under the cursor; it stays paused
    // after the button is released.
    replaySetPaused(*d->replay, true);
    // A column past the battle's end gives a step above lastStep, which replaySeek clamps to the
    // end.
    replaySeek(*d->replay, timelineStepAt(uiToInt(o->width), column));
}

void onCursor(UiObject* o, UiEvent e, void*) {
    BattleTimelineData* d = dataOf(o);
    if (!o->visible) return;
    if (e.type == CursorDown) {
        // The bounds are checked for the press alone. Once dragging is set, the cursor may leave
        // the bar and still seek, with columns outside it clamped by timelineStepAt.
        if (!o->contains(e.x(), e.y())) return;
        d->dragging = 1;
        seekAt(o, e.x());
    } else if (e.type == CursorDrag || e.type == CursorMove) {
        if (d->dragging) seekAt(o, e.x());
    } else if (e.type == CursorUp) {
        d->dragging = 0;
    }
}

}  // namespace

// Columns 0 to width - 1 span steps 0 to kTimelineSteps, rounded to the nearest by adding half the
// divisor. With width 101, column 50 gives half of kTimelineSteps. Widths below 2 return early, as
// width - 1 would divide by zero.
int32_t timelineStepAt(int32_t width, int32_t column) {
    if (width < 2 || column <= 0) return 0;
    if (column >= width - 1) return kTimelineSteps;
    return static_cast<int32_t>((static_cast<int64_t>(column) * kTimelineSteps + (width - 1) / 2) /
                                (width - 1));
}

// The reverse mapping, also rounded to the nearest. Where steps outnumber columns, several steps
// share a column, so a step does not always survive the trip there and back.
int32_t timelineColumnOf(int32_t width, int32_t step) {
    if (width < 2 || step <= 0) return 0;
    if (step >= kTimelineSteps) return width - 1;
    return static_cast<int32_t>(
        (static_cast<int64_t>(step) * (width - 1) + kTimelineSteps / 2) / kTimelineSteps);
}

UiObject* createBattleTimeline(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y,
                               int32_t width, int32_t height, BattleReplay* replay) {
    UiObject* o = UiObject::createWith(pool, parent, static_cast<float>(x), static_cast<float>(y),
                                       0, static_cast<float>(width), static_cast<float>(height),
                                       UiPlainKind, nullptr, renderTimeline, nullptr, nullptr,
                                       sizeof(BattleTimelineData));
    if (!o) return nullptr;
    // Constructs the data in the bytes the object reserved for it. Only the replay pointer is
    // kept, so the replay must outlive the timeline.
    BattleTimelineData* d = new (o->data) BattleTimelineData;
    d->replay = replay;
    // The chain stops at the first handler that cannot be added, and the half-made object is
    // destroyed rather than returned.
    if (!o->addHandler(CursorDown, onCursor, nullptr) ||
        !o->addHandler(CursorDrag, onCursor, nullptr) ||
        !o->addHandler(CursorMove, onCursor, nullptr) ||
        !o->addHandler(CursorUp, onCursor, nullptr)) {
        UiObject::destroy(o);
        return nullptr;
    }
    return o;
}

BattleTimelineData* battleTimelineData(UiObject* timeline) {
    // The render function serves as the type check: null or an object of another kind yields null
    // instead of a wrong cast.
    return timeline && timeline->render == renderTimeline ? dataOf(timeline) : nullptr;
}
