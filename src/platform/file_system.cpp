// File and directory services on POSIX: stdio for whole files, opendir for listings, and
// write, fsync and rename for durable replacement.

#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Paths are relative to the working directory set at start unless they name the drive: here
// the one drive is the root "/", so a leading '/' keeps the path absolute and only a leading
// '\\' is dropped.
const char* dropLeadingSeparator(const char* path) {
    if (path[0] == '\\') return path + 1;
    return path;
}

bool isDirectoryEntry(const std::string& directory, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat info;
    std::string full = directory + "/" + entry->d_name;
    return stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool wanted(bool directory, int32_t kind, const char* name, const char* patterns) {
    if (kind == FileEntryDirectories) return directory;
    if (directory) return kind == FileEntryAll;
    return fileNameMatches(name, patterns);
}

// Walks the entries the count and list share; visit returns false to stop. False when the
// directory cannot be opened.
template <class Visit>
bool forEachEntry(const char* directory, int32_t kind, const char* patterns, Visit visit) {
    if (directory == nullptr) directory = "";
    bool root =
        directory[0] == 0 || ((directory[0] == '/' || directory[0] == '\\') && directory[1] == 0);
    if (root && kind == FileEntryDirectories) {
        // The system's list of drives: one root on this platform.
        visit("/");
        return true;
    }
    if (root && kind != FileEntryAll) return true;
    std::string path;
    if (root) {
        path = "/";
    } else {
        path = dropLeadingSeparator(directory);
        if (path.empty()) path = directory;
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    errno = 0;
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
        bool isDir = isDirectoryEntry(path, entry);
        if (!wanted(isDir, kind, entry->d_name, patterns)) {
            errno = 0;
            continue;
        }
        if (!visit(entry->d_name)) break;
        errno = 0;
    }
    if (errno != 0) ok = false;
    closedir(dir);
    return ok;
}

std::atomic<uint32_t> replaceCounter{0};

thread_local char lastFailure[160] = "";

// Keeps the step and errno's text as the thread's last failure.
void noteFailure(const char* step) {
    int error = errno;
    char reason[120];
    const char* text = strerror_r(error, reason, sizeof reason);
    std::snprintf(lastFailure, sizeof lastFailure, "%s: %s", step, text);
}

}  // namespace

FileContent fileReadWhole(const char* path) {
    FileContent result;
    if (path == nullptr) return result;
    FILE* file = std::fopen(dropLeadingSeparator(path), "rb");
    if (file == nullptr) return result;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX - 1) {
        std::fclose(file);
        return result;
    }
    int32_t size = static_cast<int32_t>(info.st_size);
    uint8_t* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
    if (data == nullptr) {
        std::fclose(file);
        return result;
    }
    int32_t got = 0;
    while (got < size) {
        size_t chunk = size - got < 1024 ? static_cast<size_t>(size - got) : 1024;
        size_t n = std::fread(data + got, 1, chunk, file);
        if (n == 0) break;
        got += static_cast<int32_t>(n);
    }
    std::fclose(file);
    // A file that shrank while it was read keeps what was there.
    data[got] = 0;
    result.data = data;
    result.size = got;
    return result;
}

void fileContentFree(FileContent& content) {
    std::free(content.data);
    content.data = nullptr;
    content.size = 0;
}

bool fileNameMatches(const char* name, const char* patterns) {
    if (patterns == nullptr || patterns[0] == 0) return true;
    for (const char* p = patterns; *p != 0; p += std::strlen(p) + 1) {
        if (std::strstr(name, p) != nullptr) return true;
    }
    return false;
}

int32_t fileCountEntries(const char* directory, int32_t kind, const char* patterns) {
    int32_t count = 0;
    const bool read = forEachEntry(directory, kind, patterns, [&](const char*) {
        ++count;
        return true;
    });
    return read ? count : -1;
}

int32_t fileListEntries(const char* directory, int32_t capacity, char (*names)[kFileNameSlot],
                        int32_t kind, const char* patterns) {
    int32_t count = 0;
    if (capacity <= 0 || names == nullptr) return 0;
    forEachEntry(directory, kind, patterns, [&](const char* name) {
        std::strncpy(names[count], name, kFileNameSlot - 1);
        names[count][kFileNameSlot - 1] = 0;
        ++count;
        return count < capacity;
    });
    return count;
}

int32_t fileListEntriesChecked(const char* directory, int32_t capacity,
                               char (*names)[kFileNameSlot], int32_t kind, const char* patterns) {
    int32_t count = 0;
    if (capacity <= 0 || names == nullptr) return 0;
    bool ok = forEachEntry(directory, kind, patterns, [&](const char* name) {
        std::strncpy(names[count], name, kFileNameSlot - 1);
        names[count][kFileNameSlot - 1] = 0;
        ++count;
        return count < capacity;
    });
    if (!ok) {
        noteFailure("list");
        return -1;
    }
    return count;
}

const char* fileLastFailure() {
    return lastFailure;
}

int64_t fileSizeOf(const char* path) {
    struct stat info;
    if (path == nullptr || stat(dropLeadingSeparator(path), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

bool fileReplaceDurably(const char* path, const void* data, uint32_t size) {
    if (path == nullptr || path[0] == 0) return false;
    std::string target = dropLeadingSeparator(path);
    std::string directory = ".";
    std::string base = target;
    size_t slash = target.find_last_of('/');
    if (slash != std::string::npos) {
        directory = slash == 0 ? "/" : target.substr(0, slash);
        base = target.substr(slash + 1);
    }
    // A hidden name of its own per call: two writers of one file never share a temporary.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()),
                  replaceCounter.fetch_add(1));
    std::string temporary = directory + "/." + base + suffix;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        noteFailure("open");
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t written = 0;
    bool ok = true;
    // A short write is followed by another, which then reports why the rest did not fit (a
    // full disk, the file size limit once SIGXFSZ is ignored); a write of nothing fails.
    while (written < size) {
        ssize_t n = write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            noteFailure("write");
            ok = false;
            break;
        }
        written += static_cast<uint32_t>(n);
    }
    if (ok && fsync(fd) != 0) {
        noteFailure("sync");
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        noteFailure("close");
        ok = false;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        noteFailure("rename");
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

bool fileMakeDirectory(const char* path) {
    if (path == nullptr) return false;
    const char* p = dropLeadingSeparator(path);
    if (mkdir(p, 0755) == 0) return true;
    struct stat info;
    return stat(p, &info) == 0 && S_ISDIR(info.st_mode);
}

bool fileRemove(const char* path) {
    if (path == nullptr) return false;
    return unlink(dropLeadingSeparator(path)) == 0 || errno == ENOENT;
}
