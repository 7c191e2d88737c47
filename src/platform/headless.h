// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device: no window, no sound, no real time. Keys come from a script, the
// clock jumps ahead whenever the game waits, and the screen is only kept in memory.
#pragma once

#include <cstdint>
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

// A key of a loaded script in its compact form, 16 bytes: the tick it enters the buffer
// at, its place in the file, and its one or two bytes. A script of any size then takes a
// small multiple of its file's size in memory.
struct PackedKey {
    std::int64_t tick = 0;
    std::uint32_t line = 0;  // keys of one tick enter in file order
    char bytes[2] = {};
    std::uint8_t size = 0;

    std::string_view key() const { return {bytes, size}; }
};
static_assert(sizeof(PackedKey) == 16);

// A whole script, in the order its keys enter the buffer.
using KeyScript = std::vector<PackedKey>;

// Parses "SECONDS KEY" lines; blank lines and lines starting with '#' are skipped. Lines
// end in LF, CR LF or a lone CR. KEY is left, right, up, down, space, enter, esc,
// backspace, tab, or one printable character. Returns false with `error` naming the line
// (and quoting it, made printable and cut short) on a malformed line. `keys` keeps the
// file's order.
bool parseKeyScript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error);

// The same, straight into the compact form, sorted once into entry order (keys of one
// tick keep their order in the file).
bool loadKeyScript(std::string_view text, KeyScript& keys, std::string& error);

// Reads a key script file whole. A folder, or a file that cannot be read, is an error
// that says why.
bool readKeyScriptFile(const std::string& path, std::string& text, std::string& error);

// A line of input as an error message may quote it: control characters and bytes beyond
// ASCII escaped (\t, \x1b), cut to `limit` characters with "..." after.
std::string printableQuote(std::string_view text, std::size_t limit = 80);

// The script name of a key as readKey gives it ("left", "space", "p"); empty when the key
// has no name in the script language.
std::string keyScriptName(std::string_view key);

// The tick at whose start a key scripted at `seconds` enters the buffer: the first tick
// boundary at or after it (a hair of tolerance absorbs decimal rounding in the script).
std::int64_t keyEntryTick(double seconds);

class HeadlessDevice : public Device {
public:
    explicit HeadlessDevice(std::vector<ScriptKey> keys = {});
    explicit HeadlessDevice(KeyScript keys);  // as loadKeyScript gives it

    void waitUntil(std::int64_t, std::int64_t) override {}
    void pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) override;
    void startSound(std::int64_t, int, std::int64_t) override {}
    void stopSound() override {}
    // Fixed figures, so that every run is the same.
    FreeSpaceFigures freeSpace() override { return {327680, 16384, 262144}; }

private:
    KeyScript keys_;
    std::size_t next_ = 0;
};

}  // namespace boppler
