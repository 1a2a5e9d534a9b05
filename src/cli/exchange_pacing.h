#pragma once
// The ends of ortivex-cli's exchanges with a server, kept between its runs: every run of sync
// or publish is one process, and the server holds a client address for 2.1 s after the last
// exchange, so two runs in quick succession must know when the previous one ended. One small
// file per server and client address in the user's runtime directory ($XDG_RUNTIME_DIR, else
// ~/.cache/ortivex), holding the monotonic clock's milliseconds, which every process shares.

// Hands the file store to the client pacing (contest/client_pacing.h).
void useExchangePacingFiles();
