// The inspector lines and the end panel.

#include "game/battle_panels.h"

#include "battle/contestant.h"
#include "contest/settings.h"
#include "game/page_drawing.h"
#include "graphics/draw.h"
#include "graphics/text_align.h"

namespace {

// Two inspectors of four lines each fit between the seeds line and the speed bar.
constexpr int32_t kLine = 20;
constexpr int32_t kPanelLine = 22;
constexpr Color kInk = 0xFFC0C0C0;
constexpr Color kErrorInk = 0xFF00C0FF;
constexpr Color kPanelFill = 0xD0000000;
constexpr Color kPanelInk = 0xFFFFFFFF;

Color inkOf(int32_t side) {
    return side == 1 ? 0xFF6060FFu : 0xFFFF8060u;
}

// "walker (red)": the side's program name and colour word.
void sideLabel(const JsonDocument& language, const Battle& battle, int32_t side, char* out,
               int32_t size) {
    // A side whose program was not loaded has no contestant, so its label gets an empty name and
    // still carries the colour word.
    const Contestant* c = battle.contestant(side);
    const RecordText name = c ? c->program.name() : RecordText{};
    const char* colour = lookupText(language, side == 1 ? "battle.side1" : "battle.side2");
    formatInto(out, size, lookupText(language, "battle.side label"), name.text, colour);
}

// SideRunning shares the default, so a state added to the enum reads as running until it gets a
// case here.
const char* stateKey(SideProgramState state) {
    switch (state) {
        case SidePaused: return "battle.paused";
        case SideBlocked: return "battle.blocked";
        case SideHalted: return "battle.halted";
        case SideDead: return "battle.dead";
        default: return "battle.running";
    }
}

// The side whose program could not be loaded (its unit was never made).
int32_t unloadedSide(const Battle& battle) {
    // If side 1 has a contestant, the missing one must be side 2; when neither side has one, side
    // 1 is named.
    return battle.contestant(1) ? 2 : 1;
}

}  // namespace

// The first test that matches wins, from the most final state down: a dead side whose machine has
// also halted reports SideDead. A missing contestant reports SideBlocked, but drawSideInspector
// returns for such a side before it asks.
SideProgramState sideProgramState(const Battle& battle, int32_t side) {
    const Contestant* c = battle.contestant(side);
    if (!c) return SideBlocked;
    if (c->dead) return SideDead;
    const VirtualMachine& m = c->machine;
    if (m.halted) return SideHalted;
    // Thread 0 alone decides, so the side shows as blocked even if another of its threads could
    // run. The count is tested first so that threads[0] is not read on a machine without threads.
    if (m.threadCount <= 0 || m.threads[0].paused || !m.threads[0].active) return SideBlocked;
    if (m.threads[0].sleep > 0) return SidePaused;
    return SideRunning;
}

void battleEndWords(const JsonDocument& language, const Battle& battle, char* out, int32_t size) {
    if (size <= 0) return;
    // Leaves an empty string for an unfinished battle and for an end reason that has no case
    // below.
    out[0] = 0;
    if (!battle.finished) return;
    char one[64];
    char two[64];
    switch (battle.log.endReason) {
        case BattleEndShot: {
            const BattleEvent* hit = battle.log.find(BattleEventHit, 0);
            // The side of the hit event is taken as the dead one. Without such an event the units
            // decide: side 1 if it is dead, otherwise side 2.
            const int32_t dead = hit ? hit->side : (battle.unitDead(1) ? 1 : 2);
            sideLabel(language, battle, dead, one, sizeof one);
            // Sides are numbered 1 and 2, so 3 - dead is the other one: 3 - 1 = 2 and 3 - 2 = 1.
            sideLabel(language, battle, 3 - dead, two, sizeof two);
            formatInto(out, size, lookupText(language, "battle.end shot"), one, two);
            break;
        }
        case BattleEndCollision:
            formatInto(out, size, lookupText(language, "battle.end collision"));
            break;
        case BattleEndBothDead:
            formatInto(out, size, lookupText(language, "battle.end both dead"));
            break;
        case BattleEndTimeUp:
            formatInto(out, size, lookupText(language, "battle.end time up"));
            break;
        case BattleEndNoProgram: {
            const int32_t side = unloadedSide(battle);
            const char* colour = lookupText(language, side == 1 ? "battle.side1" : "battle.side2");
            formatInto(out, size, lookupText(language, "battle.end no program"), colour);
            break;
        }
        default:
            break;
    }
}

// The returned height is kLine times the lines drawn: 20 without a contestant, 40 for a side that
// has not halted, 60 for a halt without a known source line, 80 with one. A caller can add it to y
// to place what comes below.
int32_t drawSideInspector(Surface& surface, const FontModule* font, const JsonDocument& language,
                          const Battle& battle, int32_t side, int32_t x, int32_t y, int32_t width,
                          const HaltSource* place) {
    char label[64];
    sideLabel(language, battle, side, label, sizeof label);
    const Contestant* c = battle.contestant(side);
    char line[kPageLineSize];
    if (!c) {
        formatInto(line, kPageLineSize, lookupText(language, "battle.inspect none"), label);
        drawPageTextFit(surface, font, x, y, alignTopLeft, inkOf(side), line, width);
        return kLine;
    }
    const float ux = battle.unitX(side);
    const float uy = battle.unitY(side);
    const int32_t painted = side == 1 ? battle.painted1 : battle.painted2;
    formatInto(line, kPageLineSize, lookupText(language, "battle.inspect side"), label,
               contestantViewIndex(*c, ux), contestantViewIndex(*c, uy), painted,
               battle.log.shots[side]);
    drawPageTextFit(surface, font, x, y, alignTopLeft, inkOf(side), line, width);
    const SideProgramState state = sideProgramState(battle, side);
    formatInto(line, kPageLineSize, lookupText(language, "battle.inspect program"),
               lookupText(language, stateKey(state)), contestantChargedLastSecond(*c),
               contestantSecondBudget);
    drawPageTextFit(surface, font, x, y + kLine, alignTopLeft, kInk, line, width);
    if (state != SideHalted) return 2 * kLine;
    const char* words = c->haltMessage[0] ? c->haltMessage : "?";
    // The place must have a line and belong to this same code offset; one found for a different
    // halt would name the wrong line. When it does not match, the error line shows haltIp instead.
    const bool known = place && place->line > 0 && place->ip == c->haltIp;
    if (known) {
        formatInto(line, kPageLineSize, lookupText(language, "battle.inspect error line"), words,
                   place->file, place->line);
    } else {
        formatInto(line, kPageLineSize, lookupText(language, "battle.inspect error"), words,
                   c->haltIp);
    }
    drawPageTextFit(surface, font, x, y + 2 * kLine, alignTopLeft, kErrorInk, line, width);
    if (!known) return 3 * kLine;
    formatInto(line, kPageLineSize, lookupText(language, "battle.inspect source"), place->text);
    drawPageTextFit(surface, font, x, y + 3 * kLine, alignTopLeft, kErrorInk, line, width);
    return 4 * kLine;
}

void drawEndPanel(Surface& surface, const FontModule* font, const JsonDocument& language,
                  const Battle& battle, int32_t x, int32_t y, int32_t viewSide) {
    if (!battle.finished || battle.log.endReason == BattleEndNone) return;
    // The panel is centred in the view. For a viewSide of 720, w is 600 and h is 5 x 22 + 40 =
    // 150, so left is x + 60 and top is y + 285.
    const int32_t w = viewSide - 120;
    const int32_t h = 5 * kPanelLine + 40;
    const int32_t left = x + (viewSide - w) / 2;
    const int32_t top = y + (viewSide - h) / 2;
    fillRect(surface, left, top, left + w - 1, top + h - 1, kPanelFill);
    frameRect(surface, left, top, left + w - 1, top + h - 1, 2, kPanelInk);
    char line[kPageLineSize];
    const int32_t cx = left + w / 2;
    // The text starts 20 pixels down, and five lines of 22 leave 20 below them: 20 + 110 + 20 =
    // 150. A sixth line needs a larger h.
    int32_t at = top + 20;
    battleEndWords(language, battle, line, kPageLineSize);
    drawPageTextFit(surface, font, cx, at, alignTopCentre, kPanelInk, line, w - 20);
    at += kPanelLine;
    char winner[64];
    // The result value doubles as the side number given to sideLabel; any other result is written
    // as a tie.
    if (battle.result == BattleSide1 || battle.result == BattleSide2) {
        sideLabel(language, battle, battle.result, winner, sizeof winner);
        formatInto(line, kPageLineSize, lookupText(language, "battle.end winner"), winner);
    } else {
        formatInto(line, kPageLineSize, lookupText(language, "battle.end tie"));
    }
    drawPageTextFit(surface, font, cx, at, alignTopCentre, kPanelInk, line, w - 20);
    at += kPanelLine;
    // Milliseconds become seconds with their fraction: 12350 gives 12.35.
    formatInto(line, kPageLineSize, lookupText(language, "battle.end time"),
               static_cast<float>(battle.timePlayed()) / 1000.0f);
    drawPageTextFit(surface, font, cx, at, alignTopCentre, kPanelInk, line, w - 20);
    at += kPanelLine;
    formatInto(line, kPageLineSize, lookupText(language, "battle.end painted"), battle.painted1,
               battle.painted2);
    drawPageTextFit(surface, font, cx, at, alignTopCentre, kPanelInk, line, w - 20);
    at += kPanelLine;
    formatInto(line, kPageLineSize, lookupText(language, "battle.end shots"), battle.log.shots[1],
               battle.log.shots[2], battle.log.hits[1], battle.log.hits[2]);
    drawPageTextFit(surface, font, cx, at, alignTopCentre, kPanelInk, line, w - 20);
}
