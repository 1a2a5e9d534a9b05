#pragma once
// The server's lines: every file of the server sends its console and output lines through here
// to the sink, one line at a time under the server's sink lock.

#include <cstdint>

#include "contest/server_state.h"
#include "runtime/dyn_string.h"

// Sends one line to the sink, under the server's sink lock, with every byte outside printable
// ASCII shown as '?' (at most 511 bytes).
void serverLine(Server& server, int32_t kind, const char* text);
// Formats a line with %1 ... placeholders and sends it.
template <class... A>
void serverLinef(Server& server, int32_t kind, const char* format, A... a) {
    char line[512];
    formatInto(line, sizeof line, format, a...);
    serverLine(server, kind, line);
}
// A text from a record made safe to show: at most 31 bytes, bytes outside printable ASCII
// as '?'.
RecordText serverShownText(const RecordText& text);
