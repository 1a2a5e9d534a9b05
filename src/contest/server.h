#pragma once
// The contest server: the database of published programs in "database" (one file per publish
// key), the accept loop with its 32 connection slots, the server side of every exchange on a
// connection thread of its own, the scoring run that plays every program against every other
// one on its own thread(s), and the frame-driven timers for reloads, scoring runs and score
// updates. The same code runs under the game's server page and under ortivex-cli serve.
//
// The server's record and its shared state are in server_state.h; its database, scoring run and
// exchanges have headers of their own.

#include "contest/server_state.h"
#include "text/json.h"

// Creates the server in pool (it needs about 61 MB), reading the "server.*" settings and
// "keys": loads, converts and sorts the database and starts listening. Null when the start
// fails (the caller reports "Server failed"); a server that is not enabled, or whose socket
// could not be created, is returned without listening.
Server* serverCreate(MemoryPool* pool, const JsonDocument& settings, const ServerSink& sink,
                     const ServerOptions& options);
// The page update: frees idle slots and runs the timers (elapsed milliseconds).
void serverUpdate(Server& server, uint32_t elapsed);
// Ends listening, waits for the connection threads and a scoring run in progress, and gives the
// memory back. Not part of the game (its server runs until the process ends); for ortivex-cli
// serve and the tests.
void serverDestroy(Server* server);
