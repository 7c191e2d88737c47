// SPDX-License-Identifier: GPL-2.0-or-later
// The browser device: the screen on the page's canvas, the keyboard (and touch) from the
// page's events, the speaker through Web Audio, and the virtual clock paced by the shared
// pacer against the page's performance.now(). Its waits yield to the browser (Asyncify),
// so the game's own loop runs unchanged.
//
// The page (web/page.js) owns the canvas, the audio graph and the event listeners; this
// side does the game's half: the RGBA picture, the typematic repeat, the key stamping and
// the timing of every sound.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace boppler {

// The screens the page tells apart, for its touch buttons (page.js has the same numbers);
// Watching is the replay viewer's, whatever the run shows.
enum class WebScreen { Play = 1, Title, Paused, StageClear, GameOver, Watching };

struct WebOptions {
    // Keys at fixed ticks, as a headless key script gives them (the page's test hook).
    std::vector<ScriptKey> scriptKeys;
    // Keep every sound started, for the test hook's tone log (a long session would
    // otherwise pile them up).
    bool keepToneLog = false;
    // Which of the game's screens is showing, asked at every wait so that the page can
    // offer the touch buttons that screen answers to; none given: always Play.
    std::function<WebScreen()> screenShown;
};

class WebDevice final : public Device {
public:
    explicit WebDevice(WebOptions options);
    ~WebDevice() override;
    WebDevice(const WebDevice&) = delete;
    WebDevice& operator=(const WebDevice&) = delete;

    void waitUntil(std::int64_t now, std::int64_t until) override;
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;
    void startSound(std::int64_t start, int hertz, std::int64_t duration) override;
    void stopSound() override;
    FreeSpaceFigures freeSpace() override;
    bool quitRequested() override;
    // The replay viewer's line goes to the page, which shows it over the picture.
    void showStatus(std::string_view line) override;
    // The browser's lock (Web Locks) on the file, shared by every page of the site; taking
    // it brings in the copy another page stored since (library.js).
    bool takeFileLock(int fd) override;
    void releaseFileLock(int fd) override;
    void shutdown() override;

    // Shows the screen as it is now, changed or not (the program's last picture).
    void presentNow();

    // Every sound started, when keepToneLog was asked for.
    const std::vector<ToneRecord>& tonesStarted() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace boppler
