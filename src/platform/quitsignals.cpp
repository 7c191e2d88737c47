// SPDX-License-Identifier: GPL-2.0-or-later
// The quit signals: caught, counted, and held off while the best score is saved.
#include "platform/quitsignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace boppler {

// Everything a handler touches is a sig_atomic_t, a descriptor or a function pointer set
// before the handlers go in.

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with handlers that may run on any thread, so atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
volatile std::sig_atomic_t gQuitSignal = 0;
std::atomic<int> gQuitSignals{0};
std::atomic<std::int64_t> gFirstQuitAt{0};  // CLOCK_MONOTONIC nanoseconds
std::atomic<bool> gSaving{false};
void (*gLastWords)() = nullptr;
int gWakeRead = -1;
int gWakeWrite = -1;
bool gCaught = false;
struct sigaction gSavedActions[std::size(kQuitSignals)];

std::int64_t monotonicNanoseconds() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The game had its moment to get out after the first signal, and is not saving.
bool gameIsStuck() {
    if (gSaving.load()) return false;
    const auto grace = std::chrono::duration_cast<std::chrono::nanoseconds>(kQuitEscapeGrace).count();
    return monotonicNanoseconds() - gFirstQuitAt.load() >= grace;
}

extern "C" void onQuitSignal(int sig) {
    gQuitSignals.fetch_add(1);
    if (gQuitSignal && gameIsStuck()) {
        if (gLastWords) gLastWords();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    if (!gQuitSignal) gFirstQuitAt.store(monotonicNanoseconds());
    gQuitSignal = 1;
    wakePacer();
}

void closeWakePipe() {
    for (int* fd : {&gWakeRead, &gWakeWrite}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace

void catchQuitSignals(void (*lastWords)()) {
    if (gCaught) releaseQuitSignals();
    int fds[2];
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        gWakeRead = fds[0];
        gWakeWrite = fds[1];
    }
    gQuitSignal = 0;
    gQuitSignals.store(0);
    gLastWords = lastWords;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Waits are cut short by the wake pipe or by their own short slices, so calls the
    // signal lands in may as well carry on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &action, &gSavedActions[i]);
    gCaught = true;
}

void releaseQuitSignals() {
    if (!gCaught) return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &gSavedActions[i], nullptr);
    gCaught = false;
    gLastWords = nullptr;
    gQuitSignal = 0;
    gQuitSignals.store(0);
    closeWakePipe();
}

bool quitSignalled() { return gQuitSignal != 0; }

int quitSignalCount() { return gQuitSignals.load(); }

void setSaving(bool saving) { gSaving.store(saving); }

QuitSignalsBlocked::QuitSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int quit : kQuitSignals) sigaddset(&set, quit);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

QuitSignalsBlocked::~QuitSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int quitWakeFd() { return gWakeRead; }

void wakePacer() {
    if (gWakeWrite < 0) return;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gWakeWrite, &byte, 1);
    errno = saved;
}

void drainWake() {
    if (gWakeRead < 0) return;
    char drain[64];
    while (::read(gWakeRead, drain, sizeof drain) > 0) {
    }
}

}  // namespace boppler
