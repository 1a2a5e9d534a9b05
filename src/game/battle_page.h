#pragma once
// The battle page: the major program (the player's own, from the join page, or a ranked one
// chosen to observe) against every program of the client table. The list on the right shows
// each opponent with the result of its battle against the major; choosing one plays that
// battle headless for the result and then replays it in the 768 x 768 view on the left at the
// speed of the speed bar. F8 toggles observer mode, in which the page keeps starting battles
// between two programs chosen at random.
//
// Everything here runs on the frame thread; the client table it reads is written by the
// synchronisation, which runs on the frame thread too.

#include <cstdint>

#include "battle/battle.h"
#include "battle/program_record.h"
#include "game/observer.h"
#include "graphics/surface.h"

struct Application;
struct UiObject;

constexpr int32_t kProgramTableSize = 1024;
constexpr int32_t kBattleViewX = 10;
constexpr int32_t kBattleViewY = 24;
constexpr int32_t kBattleViewSide = 768;
constexpr int32_t kObserverKey = 119;  // F8

// The major slot: the program the battle page sets against the table. A major program is set
// when its image size is non-zero. Filled by the join page's simulate, the rank page's observe
// and observer mode.
ProgramRecord& majorSlot();
bool majorProgramSet();

// Result codes of the list, seen from the major program.
enum BattlePageResult : int32_t { ResultNone = 0, ResultWin = 1, ResultLose = 2, ResultTie = 3 };

struct BattlePageData {
    Application* app;
    int32_t results[kProgramTableSize];
    Battle battle;  // in battlePool, created once
    BattleAudio audio;
    Surface view;  // 768 x 768 from uiPool
    float speed;   // battle time advances by elapsed x speed
    ObserverState observer;
    UiObject* messageBox;
    UiObject* speedBar;
    UiObject* list;
};

// Creates the page as a child of the application's root: an object at (0, 0) of size 0 that
// draws at absolute positions, with its message box, speed bar and list. Null when the view
// surface or the battle cannot be created.
UiObject* createBattlePage(Application& app);
BattlePageData* battlePageData(UiObject* page);

// Refills the list with one row per counted table entry.
void refillBattleList(UiObject* page);
// Zeroes the results of the counted entries and clears the list's selection.
void clearBattleResults(UiObject* page);
// The list's selection changed to index: plays the major against that entry.
void chooseOpponent(UiObject* page, int32_t index);
