// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device: no window, no sound, no real time. Keys come from a script, the
// clock jumps ahead whenever the game waits, and the screen is only kept in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device.h"
#include "platform/recording.h"

namespace boppler {

class HeadlessDevice : public Device {
public:
    explicit HeadlessDevice(std::vector<ScriptKey> keys = {});
    explicit HeadlessDevice(KeyScript keys);  // as loadKeyScript gives it

    // A replay of a session that ended on the close button or a signal: the request comes
    // again at the `ask`-th time the platform asks for one (Platform::quitAsks), where the
    // session heard it, or else once the clock reaches the start of `tick`.
    void quitAt(std::int64_t tick, std::uint64_t ask = 0) {
        quitAt_ = tick;
        quitAsk_ = ask;
    }

    void waitUntil(std::int64_t, std::int64_t until) override { now_ = until; }
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    // Fixed figures, so that every run is the same.
    FreeSpaceFigures freeSpace() override { return {327680, 16384, 262144}; }
    bool quitRequested() override {
        ++asks_;
        if (quitAsk_ > 0) return asks_ >= quitAsk_;
        return quitAt_ >= 0 && now_ >= quitAt_ * kPitPerTick;
    }

private:
    KeyScript keys_;
    std::size_t next_ = 0;
    std::int64_t now_ = 0;
    std::int64_t quitAt_ = -1;
    std::uint64_t quitAsk_ = 0;
    std::uint64_t asks_ = 0;
};

}  // namespace boppler
