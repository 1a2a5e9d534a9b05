// The headless backend's loop and its stop signals.

#include "platform/headless.h"

#include <signal.h>

namespace {

std::atomic<bool> stopRequest{false};

extern "C" void requestStop(int) {
    stopRequest.store(true, std::memory_order_release);
}

}  // namespace

std::atomic<bool>& headlessStopRequest() {
    return stopRequest;
}

void runHeadless(FrameLoop& loop) {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that goes away in the middle of a reply must not end the server.
    signal(SIGPIPE, SIG_IGN);
    loop.presenter = nullptr;
    loop.run(&stopRequest, kHeadlessPauseMilliseconds);
}
