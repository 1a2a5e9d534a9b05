#pragma once
// Opening a web page in the system's default browser, for the game, which knows no window
// system. The window backend installs the handler that does it; without one (a server, the
// tool, tests) openUrl answers false and the caller says the address instead.

using OpenUrlHandler = bool (*)(const char* url);

// Installs the handler (null removes it). Called once at start-up, before other threads exist.
void setOpenUrlHandler(OpenUrlHandler handler);
// Asks the handler to open url. False without a handler, for a null or empty url, or when the
// handler fails.
bool openUrl(const char* url);
