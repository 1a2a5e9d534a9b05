#pragma once
// File and directory services: whole-file reading, directory counting and listing with name
// patterns, and the durable file replacement the server's database relies on. Paths are
// relative to the working directory unless they start at the root. Users: the file browser,
// the application's settings, the join page and the server.
//
// Every call uses only its own buffers, so the frame thread and the server's threads may call
// them at the same time.

#include <cstdint>

// A whole file: size + 1 bytes (the content and one zero byte, so text can be used as text),
// from the system heap; the caller frees it with fileContentFree as soon as it is parsed.
struct FileContent {
    uint8_t* data = nullptr;
    int32_t size = 0;
};

// Entry kinds of count and list.
enum FileEntryKind : int32_t {
    FileEntryAll = 0,          // every directory and each file that matches the patterns
    FileEntryDirectories = 1,  // directories only
    FileEntryFiles = 2,        // each file that matches the patterns (3 means the same)
};

constexpr int32_t kFileNameSlot = 260;

// (null, 0) when the file cannot be opened or read, or is too large for a signed size.
FileContent fileReadWhole(const char* path);
void fileContentFree(FileContent& content);

// Pattern list: consecutive zero-terminated texts ended by an empty text; a name matches when
// it contains any of them. Null or empty matches everything.
bool fileNameMatches(const char* name, const char* patterns);

// The number of entries of the kind in the directory; -1 when it does not exist or cannot be
// enumerated (the file browser then says so). An empty
// path or a lone '/' or '\\' names the drive list (kind 1: the root "/"), nothing for kind 2,
// and the root directory for kind 0.
int32_t fileCountEntries(const char* directory, int32_t kind, const char* patterns);
// Writes at most capacity names into 260-byte slots; returns the number written.
int32_t fileListEntries(const char* directory, int32_t capacity, char (*names)[kFileNameSlot],
                        int32_t kind, const char* patterns);

// The same, but -1 when the directory cannot be opened (too few file descriptors, no access),
// so that a caller can tell an empty directory from a failed listing.
int32_t fileListEntriesChecked(const char* directory, int32_t capacity,
                               char (*names)[kFileNameSlot], int32_t kind, const char* patterns);

// The size of a regular file, or -1 when there is none.
int64_t fileSizeOf(const char* path);

// Replaces path with exactly these bytes so that a crash at any moment leaves either the old
// file or the new one: the bytes go to a fresh hidden file beside it (a name starting with a
// dot), are flushed to the disk, and the hidden file is renamed over path; the directory is
// flushed too. False (and path untouched) when any step fails.
bool fileReplaceDurably(const char* path, const void* data, uint32_t size);
// Why the last failed fileReplaceDurably or fileListEntriesChecked of this thread failed: the
// step and the system's reason ("write: File too large"); "" before any failure.
const char* fileLastFailure();

// Makes the directory when it does not exist; true when it exists afterwards.
bool fileMakeDirectory(const char* path);
// Removes one file; true when it is gone.
bool fileRemove(const char* path);
