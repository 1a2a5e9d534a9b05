// The main menu's items and their page switches.

#include "game/main_menu.h"

#include "game/application.h"
#include "ui/menu_bar.h"
#include "ui/ui_object.h"

namespace {

// Connects the main menu's items to the page switches. createMainMenuBar only returns the bar, so
// the caller must have it in app.menuBar before addMainMenuItems runs. Each item is added with
// &app as its user pointer, which the choose callbacks cast back to Application before showing
// their page.
void chooseHome(void* user, MenuBarData*, MenuItem*, int32_t) {
    showHomePage(*static_cast<Application*>(user));
}
void chooseRank(void* user, MenuBarData*, MenuItem*, int32_t) {
    showRankPage(*static_cast<Application*>(user));
}
void chooseJoin(void* user, MenuBarData*, MenuItem*, int32_t) {
    showJoinPage(*static_cast<Application*>(user));
}
void chooseBattle(void* user, MenuBarData*, MenuItem*, int32_t) {
    showBattlePage(*static_cast<Application*>(user));
}
void chooseServer(void* user, MenuBarData*, MenuItem*, int32_t) {
    showServerPage(*static_cast<Application*>(user));
}

}  // namespace

UiObject* createMainMenuBar(Application& app) {
    return createMenuBar(&app.runtime.uiPool, app.rootObject, &app.font);
}

bool addMainMenuItems(Application& app) {
    struct Item {
        const char* key;
        MenuItemCallback callback;
    };
    // Menu order is array order, and each text key sits beside its callback so the two cannot
    // drift apart.
    const Item items[] = {{"menu.match", chooseHome},
                          {"menu.rank", chooseRank},
                          {"menu.join", chooseJoin},
                          {"menu.battle", chooseBattle},
                          {"menu.server", chooseServer}};
    for (const Item& item : items) {
        // A failure stops here and leaves the items already added in the bar.
        if (!addMenuItem(app.menuBar, lookupText(app.language, item.key), item.callback, &app)) {
            return false;
        }
    }
    return true;
}
