#pragma once
// The battle page: the major program (the player's own, from the join page, or a ranked one
// chosen to observe) against every program of the client table, or, when the table is empty
// because no server answered, against the sample programs of the client's "bots/" folder. The
// list on the right shows each opponent with the result of its battle against the major once
// its replay has reached the end (at once with the setting "battle.spoilers"); choosing one
// plays that battle silently for its result and log and then replays it in the view on the
// left at the speed of the speed bar, with a timeline under the view, pause and resume, a world
// step back and forward, skip to the end, an inspector of each side and an end panel. F8
// toggles observer mode, in which the page keeps starting battles between two programs chosen
// at random.
//
// Everything here runs on the frame thread; the client table it reads is written by the
// synchronisation, which runs on the frame thread too.

#include <cstdint>

#include "battle/battle.h"
#include "battle/program_record.h"
#include "game/battle_replay.h"
#include "game/halt_source.h"
#include "game/observer.h"
#include "graphics/surface.h"

struct Application;
struct UiObject;

constexpr int32_t kProgramTableSize = 1024;
constexpr int32_t kBattleViewX = 10;
constexpr int32_t kBattleViewY = 24;
constexpr int32_t kBattleViewSide = 768;  // the battle's own surface
// The view is shown at 15/16 of its size, so that the timeline and the replay buttons fit
// under it in the window.
constexpr int32_t kBattleShownSide = 720;
constexpr int32_t kTimelineX = 10;
constexpr int32_t kTimelineY = 750;
constexpr int32_t kTimelineHeight = 20;
constexpr int32_t kReplayButtonsY = 774;
constexpr int32_t kBattleListY = 384;
constexpr int32_t kObserverKey = 119;  // F8
constexpr int32_t kPauseKey = 32;      // Space
constexpr int32_t kStepBackKey = 37;   // Left
constexpr int32_t kStepForwardKey = 39;  // Right
constexpr int32_t kSkipToEndKey = 35;  // End

// The major slot: the program the battle page sets against the table. A major program is set
// when its image size is non-zero. Filled by the join page's simulate, the rank page's observe
// and observer mode.
ProgramRecord& majorSlot();
bool majorProgramSet();
// The file the major's source was loaded from ("walker.qs"), which names a halted program's
// line in the inspector; the join page sets it with the program, whoever else fills the slot
// sets "" (the program's name then stands for its file).
void setMajorSourceFile(const char* file);

// Result codes of the list, seen from the major program.
enum BattlePageResult : int32_t { ResultNone = 0, ResultWin = 1, ResultLose = 2, ResultTie = 3 };

struct BattlePageData {
    Application* app;
    int32_t results[kProgramTableSize];
    int32_t revealed[kProgramTableSize];  // the result is shown in the list and counted
    Battle battle;  // in battlePool, created once
    BattleAudio audio;
    Surface view;  // 768 x 768 from uiPool
    float speed;   // battle time advances by elapsed x speed
    ObserverState observer;
    BattleReplay replay;
    ProgramRecord side1;  // the records of the shown battle
    ProgramRecord side2;
    int32_t current;       // the list entry whose battle is shown, -1 for none
    int32_t offline;       // the list shows the bots folder (the client table is empty)
    int32_t serverBattle;  // both records carry the seeds of the server's last scoring run
    int32_t spoilers;      // "battle.spoilers": results shown before the replay ends
    // Per side (1 and 2) of the shown battle: its source's file name and where its program
    // halted, looked up once per halt from the record's source.
    char sourceFile[3][kHaltFileSize];
    HaltSource halts[3];
    UiObject* messageBox;
    UiObject* speedBar;
    UiObject* list;
    UiObject* timeline;
    UiObject* pauseButton;
    UiObject* backButton;
    UiObject* forwardButton;
    UiObject* endButton;
    UiObject* serverButton;  // replays the server's battle of the major's published copy
};

// Creates the page as a child of the application's root: an object at (0, 0) of size 0 that
// draws at absolute positions, with its message box, speed bar, list, timeline and buttons.
// Null when the view surface or the battle cannot be created.
UiObject* createBattlePage(Application& app);
BattlePageData* battlePageData(UiObject* page);

// Refills the list with one row per counted table entry, or with the bots folder's programs
// when the table is empty.
void refillBattleList(UiObject* page);
// A new major program: zeroes every result and the major's counts, clears the list's
// selection and the shown battle (the view shows the empty map until the next battle).
void clearBattleResults(UiObject* page);
// The list's selection changed to index: plays the major against that entry.
void chooseOpponent(UiObject* page, int32_t index);
// The opponents the list offers: the client table, or the offline programs.
int32_t battleOpponentCount(const BattlePageData* data);
const ProgramRecord* battleOpponent(const BattlePageData* data, int32_t index);

// Where the shown battle's side halted in its source (looked up on first need), or null when
// that side runs, or its record has no source, or the source gives no place.
const HaltSource* battleHaltSource(BattlePageData* data, int32_t side);

// The replay controls as the buttons and keys use them.
void toggleBattlePause(UiObject* page);
void stepBattle(UiObject* page, int32_t delta);
void skipBattleToEnd(UiObject* page);
