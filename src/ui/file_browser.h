#pragma once
// File browser (kind 23): the join page's modal dialog for picking a source file or a picture.
// It shows an address line (the current directory) between "<-Back" and "Go->", a list of the
// directory's subdirectories and of the files that pass the host's filter with a folder or file
// icon each, a file name line, and "Ok" and "Cancel". It never touches the file system itself:
// four host functions given at creation count and list the entries. Ok raises Execute on the
// browser (its owner then reads the selected path), Cancel raises Closed; both end its
// modality and hide it. The owner shows it by making it visible and modal.

#include <cstdint>

#include "graphics/alpha_map.h"
#include "graphics/font_module.h"
#include "runtime/dyn_string.h"
#include "ui/ui_object.h"

constexpr int32_t fileBrowserNameSize = 260;  // one name slot, terminating zero included
constexpr int32_t fileBrowserMaxEntries = 1024;
constexpr int32_t fileBrowserEntryHeight = 38;
// The entry list lies between these margins of the browser's rectangle.
constexpr int32_t fileBrowserListTop = 48, fileBrowserListBottom = 96, fileBrowserListRight = 24;

// The directory services the browser asks; every path is a zero-terminated text. A count below
// 0 means the directory does not exist or cannot be read; the browser then shows its notice
// instead of entries. A list function writes at most maximum names into the 260-byte slots and
// returns how many it wrote, in any order: the browser sorts them.
struct FileBrowserHost {
    int32_t (*countDirectories)(const char* path, const char* filter) = nullptr;
    int32_t (*countFiles)(const char* path) = nullptr;
    int32_t (*listDirectories)(const char* path, int32_t maximum,
                               char (*names)[fileBrowserNameSize], const char* filter) = nullptr;
    int32_t (*listFiles)(const char* path, int32_t maximum,
                         char (*names)[fileBrowserNameSize]) = nullptr;
};

struct FileBrowserEntry {
    char name[fileBrowserNameSize];
    uint32_t directory;
    uint32_t selected;
    uint32_t hovered;
};

enum FileBrowserResult : int32_t { FileBrowserChosen = 0, FileBrowserCancelled = 1 };

struct FileBrowserData {
    FileBrowserEntry entries[fileBrowserMaxEntries];
    int32_t count;
    FileBrowserHost host;
    const char* directoryFilter;  // handed to the directory functions; may be null
    AlphaMap folderIcon, fileIcon;
    const FontModule* font;
    UiObject* address;  // edit boxes
    UiObject* name;
    UiObject* nameCaption;  // text box
    UiObject* back;         // push buttons
    UiObject* go;
    UiObject* ok;
    UiObject* cancel;
    UiObject* scrollBar;           // vertical, right of the list
    int32_t result;                // FileBrowserChosen after Ok, FileBrowserCancelled after Cancel
    uint32_t unreadable;           // the last refresh could not read the address
    const char* unreadableNotice;  // shown in the list then; an owner may put its own words
    Color background, listBackground, frameColor, textColor, hoverColor, selectedColor;
    Color folderColor, fileColor, accentColor, noticeColor;
};

// An invisible browser of at least 256 x 128 at (x, y) showing initialPath once refreshed.
UiObject* createFileBrowser(MemoryPool* pool, UiObject* parent, int32_t x, int32_t y, int32_t width,
                            int32_t height, const FontModule* font, const FileBrowserHost& host,
                            const char* initialPath);
FileBrowserData* fileBrowserData(UiObject* browser);
// Re-reads the directory named in the address line: its subdirectories, then its files, each
// sorted by name without regard to case.
void refreshFileBrowser(UiObject* browser);
// The address line, a "/" (unless it ends in a slash already) and the chosen name: the name
// line's text, or the selected entry's name when the line is empty. False when there is none.
bool fileBrowserSelectedPath(UiObject* browser, DynString& out);
// Sets the address line and re-reads it.
void openFileBrowserPath(UiObject* browser, const char* path);
