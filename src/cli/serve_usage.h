#pragma once
// What ortivex-cli says of its serve command. The command itself runs in ortivex-cli-serve,
// the one executable that links the web part; ortivex-cli hands serve over to it, so that
// every other command starts without loading the web's libraries.

inline constexpr const char* serveUsage =
    "serve [--root DIR] [--reload-every MS] [--scoring-every MS] [--save-every MS] [-j N] "
    "[--http PORT]";
inline constexpr const char* serveSummary = "Runs the contest server without a window.";
// The executable beside ortivex-cli that serves.
inline constexpr const char* serveExecutable = "ortivex-cli-serve";
