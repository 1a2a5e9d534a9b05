// The open-a-page service: one handler slot that the window backend fills.

#include "platform/open_url.h"

namespace {
OpenUrlHandler installed = nullptr;
}

void setOpenUrlHandler(OpenUrlHandler handler) {
    installed = handler;
}

bool openUrl(const char* url) {
    if (installed == nullptr || url == nullptr || url[0] == 0) return false;
    return installed(url);
}
