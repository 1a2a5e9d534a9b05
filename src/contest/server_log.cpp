// The server's lines and the texts from records made safe to show in them.

#include "contest/server_log.h"

void serverLine(Server& server, int32_t kind, const char* text) {
    if (server.sink.write == nullptr) return;
    LockHold hold(server.sinkLock);
    server.sink.write(server.sink.context, kind, text);
}

RecordText serverShownText(const RecordText& text) {
    RecordText shown = text;
    for (uint32_t i = 0; i < recordTextField && shown.text[i] != 0; ++i) {
        uint8_t c = static_cast<uint8_t>(shown.text[i]);
        if (c < 0x20 || c == 0x7F) shown.text[i] = '?';
    }
    return shown;
}
