#pragma once
// The home picture: the first thing a player sees below the menu bar. It shows
// "assets/match.png" at its natural size and a press on it opens the home page (the "home.url"
// setting, by default the language guide shipped beside the executable) in the system's
// browser.

#include <cstdint>

struct Application;
struct UiObject;

// The picture's data block.
struct HomePictureData;

// Creates the picture as a child of the application's root at (0, 24), surface width by
// surface height - 24. Null when "assets/match.png" cannot be read or decoded, or the pool is
// exhausted.
UiObject* createHomePicture(Application& app);

// Opens the home address (the application's open-url function, else the platform's); when no
// browser can be asked, the address is printed so that the player can open it by hand.
// Returns true when a browser was asked successfully.
bool openHomeAddress(const Application& app);

// The number of times the picture opened the home address (for tests).
int32_t homePictureOpenCount(const UiObject* picture);
