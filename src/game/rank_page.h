#pragma once
// The rank page: the client program table in the server's order, which is the ranking. Each
// row shows the rank (a medal for the first three, a framed number in a band colour for the
// others), the program's picture and a line with its name, author, wins, battles, win
// percentage and score. Refresh asks for a new synchronisation; observe copies the chosen
// program into the major slot and opens the battle page.

#include <cstdint>

#include "graphics/surface.h"

struct Application;
struct UiObject;

struct RankPageData {
    Application* app;
    UiObject* list;
    UiObject* messageBox;
    UiObject* observeButton;
    UiObject* refreshButton;
    Surface medals[3];  // "assets/rank1.png" ... "assets/rank3.png"; empty when missing
};

// The colour of rank k (counted from 0) from the fourth rank on: yellow up to k = 9, cyan to
// 19, magenta to 29, grey after.
uint32_t rankBandColor(int32_t k);

// Creates the page as a child of the application's root. Null when the pool is exhausted.
UiObject* createRankPage(Application& app, float x, float y, float width, float height);
RankPageData* rankPageData(UiObject* page);

// Refills the list with one row per counted table entry (on every TableSynced).
void refillRankList(UiObject* page);
// The two buttons' work: raise SyncRequest; copy the selected entry into the major slot and
// raise ObserveRequest, or show "rank.choose observer".
void rankRefresh(UiObject* page);
void rankObserve(UiObject* page);
