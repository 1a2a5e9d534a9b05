#pragma once
// The running process as the system sees it: where its executable lives, its working
// directory, its number, whether standard error is a terminal, and the reason a file cannot be
// read. Users: the game's entry (the root directory and the broken-pipe rule) and ortivex-cli
// (assets beside the executable, scratch names, progress bars, read failures).

#include <string>
#include <vector>

// The directory of the running executable ("/" for one in the root, "." when unknown).
std::string processExecutableDirectory();

// Makes path the working directory; false when it cannot be entered.
bool processChangeDirectory(const std::string& path);
// The working directory, or empty when the system cannot say.
std::string processWorkingDirectory();

// A peer that goes away in the middle of a reply must not end the process: writes to a
// closed socket fail instead of raising the broken-pipe signal.
void processIgnoreBrokenPipe();

int processId();

// Replaces the running process by the executable at path, started with arguments (the first
// is its own name); the process keeps its number, standard streams and signals' defaults.
// Returns only when that cannot be done, false with the system's reason.
bool processReplace(const std::string& path, const std::vector<std::string>& arguments,
                    std::string& reason);
bool processStandardErrorIsTerminal();

// Why path cannot be read as a file, in a few plain words ("no such file", "permission
// denied", "not a regular file (a directory)", ...); "read error" when it looks readable.
std::string fileReadFailureReason(const std::string& path);
