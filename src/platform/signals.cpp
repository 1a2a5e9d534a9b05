// Process signals on POSIX.

#include "platform/signals.h"

#include <csignal>

// Sets the disposition through sigaction, which applies to the process's threads alike.
void signalsIgnoreFileSizeLimit() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}
