#pragma once
// What the pages load besides themselves, all inside the executable: the one stylesheet, the
// one script and the three medals of the rank page (made from assets/rank1.png ... rank3.png
// when the build runs). Nothing is read from disk to answer a request.

#include <string>

struct WebAsset {
    const char* path;  // "/static/..."
    const char* contentType;
    std::string body;
};

// The asset with this path, or null.
const WebAsset* findWebAsset(const std::string& path);
