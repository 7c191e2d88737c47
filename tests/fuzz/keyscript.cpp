// SPDX-License-Identifier: GPL-2.0-or-later
// The key-script loader (--keys, --replay) over arbitrary bytes. The compact loader agrees
// with the plain parser: both take a script or both refuse it, naming the same line; a
// script taken holds the same keys, each one the game knows, in the order they enter the
// keyboard buffer (by tick, and by line within a tick).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

using namespace boppler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptKey> plain;
    KeyScript packed;
    std::string plainError, packedError;
    const bool parsed = parseKeyScript(text, plain, plainError);
    const bool loaded = loadKeyScript(text, packed, packedError);
    if (parsed != loaded) fuzz::broken("the loader and the parser disagree on a script");
    if (!loaded) {
        if (plainError != packedError) fuzz::broken("the loader and the parser name different faults");
        if (plainError.rfind("line ", 0) != 0 || !packed.empty()) fuzz::broken("a refusal that names no line");
        return 0;
    }
    if (plain.size() != packed.size()) fuzz::broken("the loader kept another number of keys");
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PackedKey& k = packed[i];
        if (keyScriptName(k.key()).empty()) fuzz::broken("a key the script language has no name for");
        if (i > 0) {
            const PackedKey& before = packed[i - 1];
            if (before.tick > k.tick || (before.tick == k.tick && before.line >= k.line))
                fuzz::broken("keys out of the order they enter the buffer");
        }
    }
    // Each parsed key is in the loaded script at its own tick.
    std::vector<std::int64_t> ticks;
    for (const ScriptKey& k : plain) ticks.push_back(keyEntryTick(k.seconds));
    std::sort(ticks.begin(), ticks.end());
    for (std::size_t i = 0; i < packed.size(); ++i)
        if (packed[i].tick != ticks[i]) fuzz::broken("a key entering at another tick than its line says");
    return 0;
}
