// The server's lines and the texts from records made safe to show in them.

#include "contest/server_log.h"

void serverLine(Server& server, int32_t kind, const char* text) {
    if (server.sink.write == nullptr) return;
    // Every byte outside printable ASCII is shown as '?' (an output line keeps its final
    // newline), so that no name or setting can forge lines or send raw bytes to a terminal.
    char shown[512];
    int32_t n = 0;
    for (; text[n] != 0 && n < static_cast<int32_t>(sizeof shown) - 1; ++n) {
        uint8_t c = static_cast<uint8_t>(text[n]);
        bool lastNewline = kind == ServerOutputLine && c == '\n' && text[n + 1] == 0;
        shown[n] = (c >= 0x20 && c < 0x7F) || lastNewline ? static_cast<char>(c) : '?';
    }
    shown[n] = 0;
    LockHold hold(server.sinkLock);
    server.sink.write(server.sink.context, kind, shown);
}

RecordText serverShownText(const RecordText& text) {
    RecordText shown = text;
    for (uint32_t i = 0; i < recordTextField && shown.text[i] != 0; ++i) {
        uint8_t c = static_cast<uint8_t>(shown.text[i]);
        if (c < 0x20 || c >= 0x7F) shown.text[i] = '?';
    }
    return shown;
}
