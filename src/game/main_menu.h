#pragma once
// The main menu: the menu bar across the top of the window with one item per page. Its items
// switch pages; the rank item also restarts the client synchronisation, the join and battle
// items refill the battle page's list.

struct Application;
struct UiObject;

// The menu bar at (0, 0) of the root, using the application's font. Null on exhaustion.
UiObject* createMainMenuBar(Application& app);
// The five items in order: "menu.match", "menu.rank", "menu.join", "menu.battle",
// "menu.server". False on exhaustion.
bool addMainMenuItems(Application& app);
