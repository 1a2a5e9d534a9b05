#pragma once
// The file browser's built-in folder and file icons, as TRAW images.

#include <cstdint>

extern const uint8_t folderIconData[1932];
extern const uint8_t fileIconData[1596];
