// SPDX-License-Identifier: GPL-2.0-or-later
// The process's quit signals. The real devices catch them and hear the first as the player's
// quit; the platform marks the save of the best score, which no quit signal may cut short,
// and ends its wait for another game's lock when one comes (Platform::lockFile).
#pragma once

#include <signal.h>

#include <chrono>

namespace boppler {

// SIGINT, SIGTERM and SIGHUP, caught while a real device plays. The first one asks the game
// to stop (and makes quitWakeFd readable, so that a device sleeping in poll() wakes). A
// later one means the game is not getting out: `lastWords` (which must be
// async-signal-safe: the terminal's restore) runs, and the signal then ends the process.
// But quit signals come in twos (a logout's SIGHUP and SIGTERM): one within
// kQuitEscapeGrace of the first is the same request, and while the best score is being
// saved none ends the process; each is counted, wakes the pacer and ends a wait for
// another game's lock (Platform::lockFile), and the save goes on.

inline constexpr std::chrono::milliseconds kQuitEscapeGrace{1000};

void catchQuitSignals(void (*lastWords)() = nullptr);
void releaseQuitSignals();  // the actions before catchQuitSignals again, no request left
bool quitSignalled();
// How many quit signals have come since catchQuitSignals.
int quitSignalCount();
// Called by the platform as a save of the best score begins (true) and once it has ended
// (false): no quit signal ends the process in between.
void setSaving(bool saving);
// Readable after a quit signal or wakePacer(); -1 while signals are not caught.
int quitWakeFd();
// Makes quitWakeFd readable; async-signal-safe, for a device's own signal handlers.
void wakePacer();
// Empties quitWakeFd once its wake-up has been seen.
void drainWake();

// A thread created while this lives (a sound library's) inherits a mask with the quit
// signals blocked, so that they land on the game thread, whose wait they cut short.
class QuitSignalsBlocked {
public:
    QuitSignalsBlocked();
    ~QuitSignalsBlocked();
    QuitSignalsBlocked(const QuitSignalsBlocked&) = delete;
    QuitSignalsBlocked& operator=(const QuitSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace boppler
