#pragma once
// Process signals a server must not die of. Used by the contest server at its start.

// Ignores SIGXFSZ, so that a write beyond the file size limit fails as a write (and is reported
// as one) instead of ending the process.
void signalsIgnoreFileSizeLimit();
