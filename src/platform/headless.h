// The headless device: no window, no sound, no real time. Keys come from a script, the
// clock jumps ahead whenever the game waits, and the screen is only kept in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace boppler {

// One line of a key script: at `seconds` after program start, `key` (as readKey gives it)
// enters the keyboard buffer.
struct ScriptKey {
    double seconds = 0;
    std::string key;
};

// Parses "SECONDS KEY" lines; blank lines and lines starting with '#' are skipped. KEY is
// left, right, up, down, space, enter, esc, backspace, tab, or one printable character.
// Returns false with `error` naming the line on a malformed line.
bool parseKeyScript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error);

// The script name of a key as readKey gives it ("left", "space", "p"); empty when the key
// has no name in the script language.
std::string keyScriptName(std::string_view key);

// The tick at whose start a key scripted at `seconds` enters the buffer: the first tick
// boundary at or after it (a hair of tolerance absorbs decimal rounding in the script).
std::int64_t keyEntryTick(double seconds);

class HeadlessDevice : public Device {
public:
    explicit HeadlessDevice(std::vector<ScriptKey> keys = {});

    void waitUntil(std::int64_t, std::int64_t) override {}
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    // Fixed figures, so that every run is the same.
    FreeSpaceFigures freeSpace() override { return {327680, 16384, 262144}; }

private:
    std::vector<TimedKey> keys_;
    std::size_t next_ = 0;
};

}  // namespace boppler
